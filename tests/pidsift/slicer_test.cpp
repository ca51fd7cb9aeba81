/*
 * Checks a reader that cuts a transport stream file into packets of 188 or 204 bytes, and that can
 * also slide its window by n bytes. Two tables of cases drive parameterised suites: a shared
 * fixture opens the reader on the case's bytes, and the test body compares results, offsets and
 * lengths with the case. Separate tests cover long recordings with misleading tails, opens that
 * fail, closing early, reopening, and offsets past 32 bits.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hole.h"
#include "slicer.h"
#include "slicer_reference.h"
#include "tempdir.h"
#include "tsbuild.h"

namespace {

// What a delivered packet must hold: the file's bytes from its sync byte, 0xFF past the end.
Bytes expectedBytes(const Bytes& file, size_t offset) {
    // All 204 bytes are compared even for a 188-byte packet, so the 16 after it count too. For the
    // second of two 188-byte packets, offset 188 in a file of 376 bytes, 188 bytes are copied and
    // the last 16 stay 0xFF.
    Bytes bytes(longPacket, 0xFF);
    for (size_t k = 0; k < bytes.size() && offset + k < file.size(); ++k)
        bytes[k] = file[offset + k];
    return bytes;
}

struct Framed {
    double offset;
    int length;
};

// The packets stand in file order. The name goes into the test's name, where GoogleTest takes
// letters, digits and underscores, without duplicates.
struct FramingCase {
    const char* name;
    Bytes file;
    std::vector<Framed> packets;
    int end;   // the result that ends the file
};

// The first byte of the 16-byte tail is a sync byte, so with a packet behind it there is a 0x47
// both 188 and 204 bytes from its start: looking one packet ahead does not settle the length.
Bytes packet204WithSyncAt188() {
    Bytes bytes = packet(longPacket);
    bytes[shortPacket] = syncByte;
    return bytes;
}

// A 188-byte packet with a 0x47 at at, where a 204-byte packet that began 204 bytes before it would end.
Bytes packet188WithSyncAt(size_t at) {
    // In a file of 188-byte packets, the second with at = 16 has its 0x47 at 188 + 16 = 204, the
    // third with at = 32 at 376 + 32 = 408: just where two 204-byte packets from offset 0 would
    // end.
    Bytes bytes = packet(shortPacket);
    bytes[at] = syncByte;
    return bytes;
}

Bytes prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

std::vector<FramingCase> framingCases() {
    const Bytes p188 = packet(shortPacket);
    const Bytes p204 = packet(longPacket);
    const Bytes straySync = {0x00, syncByte, 0x11, 0x22, 0x33, 0x44};
    // A packet needs a sync byte or the end of the file right behind it: in
    // Length204RememberedAcrossSkippedData the one at 204 is followed by junk at 408, so it is
    // left out and the next is at 418. The end confirms a 204-byte packet that comes after another
    // of 204, but not one that comes after a 188-byte packet or stands alone. A last piece that
    // opens with a sync byte gives cutOff instead of end, even at 10 bytes, and still confirms the
    // packet before it.
    return {
        {"EmptyFile", {}, {}, SlicerResult::end},
        {"ExactlyOnePacketConfirmedByTheEnd", p188, {{0, 188}}, SlicerResult::end},
        {"StraySyncInDataAheadIsRejected", join({straySync, repeat(p188, 3)}), {{6, 188}, {194, 188}, {382, 188}},
         SlicerResult::end},
        {"LongDataAheadIsSkipped", join({junk(700), repeat(p188, 2)}), {{700, 188}, {888, 188}}, SlicerResult::end},
        {"Packets204TheLastOneConfirmedByTheEnd", repeat(p204, 3), {{0, 204}, {204, 204}, {408, 204}},
         SlicerResult::end},
        {"SyncAt188AfterA204PacketStays204", join({p204, packet204WithSyncAt188(), p204}),
         {{0, 204}, {204, 204}, {408, 204}}, SlicerResult::end},
        {"Length204RememberedAcrossSkippedData", join({p204, p204, junk(10), packet204WithSyncAt188(), p204}),
         {{0, 204}, {418, 204}, {622, 204}}, SlicerResult::end},
        // The first packet, with sync bytes at both 188 and 204: the next packet's decides.
        {"SyncAt188FirstInTheFileIsATailWhen408Confirms", join({packet204WithSyncAt188(), p204, p204}),
         {{0, 204}, {204, 204}, {408, 204}}, SlicerResult::end},
        {"SyncAt204FirstInTheFileIsInA188PacketWhen376Confirms",
         join({p188, packet188WithSyncAt(16), packet188WithSyncAt(32)}), {{0, 188}, {188, 188}, {376, 188}},
         SlicerResult::end},
        {"SyncAt188FirstInTheFileWithout408Is188", join({packet204WithSyncAt188(), p204, junk(20)}),
         {{0, 188}}, SlicerResult::end},
        {"SyncAt188AfterA188PacketIsShort", join({p204, p188, packet204WithSyncAt188(), p204, p204}),
         {{0, 204}, {204, 188}, {392, 188}, {596, 204}, {800, 204}}, SlicerResult::end},
        {"EndAfterA188PacketConfirmsNo204", join({p188, p188, p204}), {{0, 188}, {188, 188}}, SlicerResult::end},
        {"MixedLengths", join({p188, p204, p204, p188, p188}),
         {{0, 188}, {188, 204}, {392, 204}, {596, 188}, {784, 188}}, SlicerResult::end},
        {"CutOffTail", join({p188, p188, prefix(p188, 100)}), {{0, 188}, {188, 188}}, SlicerResult::cutOff},
        {"TailOf187Bytes", join({p188, prefix(p188, 187)}), {{0, 188}}, SlicerResult::cutOff},
        {"ShortTailConfirmsThePacketBefore", join({p188, {syncByte}, junk(9)}), {{0, 188}}, SlicerResult::cutOff},
        {"StraySyncNearTheEndRejectsThePacket", join({p188, junk(10), {syncByte}, junk(20)}), {},
         SlicerResult::cutOff},
        {"DataAfterTheLastPacketRejectsIt", join({p188, p188, junk(50)}), {{0, 188}}, SlicerResult::end},
        {"Packet204AloneIsRejected", p204, {}, SlicerResult::end},
    };
}

// A reader opened on a case's file, in a directory of its own.
template <typename Case>
class OnCaseFile : public testing::TestWithParam<Case> {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body. The this-> is needed because the
    // base class depends on Case.
    void SetUp() override { ASSERT_TRUE(openOn(slicer, dir.path("in.ts"), this->GetParam().file)); }
    void TearDown() override { slicer.close(); }

    TempDir dir;
    Slicer slicer;
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

using Framing = OnCaseFile<FramingCase>;

TEST_P(Framing, DeliversThePacketsThenRepeatsItsEnd) {
    const FramingCase& c = GetParam();
    packData data{};
    for (const Framed& want : c.packets) {
        ASSERT_EQ(slicer.nextPacket(&data), SlicerResult::packet) << "packet at " << want.offset;
        EXPECT_EQ(data.offset, want.offset);
        EXPECT_EQ(data.length, want.length);
        EXPECT_EQ(Bytes(data.bytes, data.bytes + longPacket), expectedBytes(c.file, static_cast<size_t>(want.offset)))
            << "packet at " << want.offset;
    }
    // The end has to leave the length untouched and repeat itself, so it is asked for three times
    // before the comparison. With no packet delivered, the length is the 0 from data's
    // initialisation.
    const int32_t lastLength = data.length;
    for (int again = 0; again < 3; ++again)
        EXPECT_EQ(slicer.nextPacket(&data), c.end);
    EXPECT_EQ(data.length, lastLength);
}

INSTANTIATE_TEST_SUITE_P(Slicer, Framing, testing::ValuesIn(framingCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

// Recordings of 204-byte packets whose 16 tail bytes are random, as many receivers write them: a
// tail opens with 0x47 about once in 256 packets, here the first and the last packet's too, and no
// sync byte follows the last packet. Every packet is delivered whole at 204, copied or lent alike.
TEST(Slicer, KeepsEveryPacketOfRecordingsWhoseTailsHoldAnyByte) {
    const struct Case {
        const char* name;
        uint64_t seed;
        int packets;
        size_t junkAhead;   // a capture that begins inside a packet
    } cases[] = {
        {"over several blocks", 1, 3 * Slicer::block / longPacket, 0},
        {"after junk", 2, 1500, 77},
    };
    // Nothing is held from one call to the next: a lent packet is compared before the following
    // one is asked for, so there is nothing to give back.
    struct Lent : Borrower {
        void giveBack() override {}
    } lent;
    TempDir dir;
    for (const Case& c : cases) {
        tsbuild::Stream s(longPacket);
        s.randomTails(c.seed).raw(junk(c.junkAhead)).pat(1, {{0x5C38, 0x01F0}}).payload(0x0111, c.packets - 1);
        Bytes file = s.bytes();
        const size_t last = file.size() - longPacket;
        // Two hard places are set by hand, not left to chance: the first packet, where no earlier
        // length helps, and the last, where the false sync byte at 188 has no true one behind it.
        file[c.junkAhead + shortPacket] = file[last + shortPacket] = syncByte;
        int syncTails = 0;
        for (size_t at = c.junkAhead; at < file.size(); at += longPacket)
            syncTails += file[at + shortPacket] == syncByte;
        // Two of these were set above, so a count over three means that at least two other tails
        // open with 0x47 as well.
        ASSERT_GT(syncTails, 3) << c.name;

        Slicer copier, lender;
        ASSERT_TRUE(openOn(copier, dir.path("in.ts"), file)) << c.name;
        ASSERT_EQ(lender.open(dir.path("in.ts").c_str()), 0) << c.name;
        packData data{};
        for (size_t at = c.junkAhead; at < file.size(); at += longPacket) {
            const unsigned char* bytes = nullptr;
            int length = 0;
            ASSERT_EQ(copier.nextPacket(&data), SlicerResult::packet) << c.name << ", at " << at;
            ASSERT_EQ(lender.nextPacketBytes(&bytes, &length, &lent), SlicerResult::packet) << c.name;
            ASSERT_EQ(data.offset, at) << c.name;
            ASSERT_EQ(data.length, longPacket) << c.name << ", at " << at;
            ASSERT_EQ(length, longPacket) << c.name << ", at " << at;
            ASSERT_EQ(std::memcmp(data.bytes, &file[at], longPacket), 0) << c.name << ", at " << at;
            ASSERT_EQ(std::memcmp(bytes, &file[at], longPacket), 0) << c.name << ", at " << at;
        }
        EXPECT_EQ(copier.nextPacket(&data), SlicerResult::end) << c.name;
        copier.close();
        lender.close();
    }
}

// One step of a reader's use: slide the window by n, or frame the next packet (n unused).
struct Step {
    bool slide;
    int n;
    // For a slide: 0 when it stays within the file, 1 when n is outside 0 to 512 and nothing
    // moves, 2 when it goes past the end. For a frame: a SlicerResult.
    int result;
    double offset;   // of the delivered packet
};

constexpr bool slide = true, frame = false;

struct SlideCase {
    const char* name;
    Bytes file;
    std::vector<Step> steps;
};

std::vector<SlideCase> slideCases() {
    const Bytes p188 = packet(shortPacket);
    // In SkipsAPacket the first frame delivers the packet at 0 and leaves the search at 188; the
    // slide by 188 takes it to 376, so the packet at 188 is missed. After the packet at 376 the
    // search is at 564, the start of the last one, and a slide by 1 passes its sync byte, so the
    // next frame gives the end. A slide before anything was read leaves the search at 0.
    return {
        {"OutsideTheWindowDoesNothing",
         repeat(p188, 3),
         {{slide, 513, 1, 0}, {slide, -1, 1, 0}, {frame, 0, SlicerResult::packet, 0}}},
        {"ZeroReadsNothing", {}, {{slide, 0, 0, 0}, {slide, 0, 0, 0}, {frame, 0, SlicerResult::end, 0}}},
        {"PastTheEndOfAnEmptyFile", {}, {{slide, 1, 2, 0}, {frame, 0, SlicerResult::end, 0}}},
        {"ReachingTheLastByteIsNotPastIt", junk(600), {{slide, 512, 0, 0}, {slide, 88, 0, 0}, {slide, 1, 2, 0}}},
        {"BeforeTheFirstFillSearchesFromTheStart",
         repeat(p188, 2),
         {{slide, 100, 0, 0}, {frame, 0, SlicerResult::packet, 0}, {frame, 0, SlicerResult::packet, 188}}},
        {"SkipsAPacket",
         repeat(p188, 4),
         {{frame, 0, SlicerResult::packet, 0},
          {slide, 188, 0, 0},
          {frame, 0, SlicerResult::packet, 376},
          {slide, 1, 2, 0},
          {frame, 0, SlicerResult::end, 0}}},
        {"MovesPastACutOffPacket",
         join({p188, prefix(p188, 100)}),
         {{frame, 0, SlicerResult::packet, 0},
          {frame, 0, SlicerResult::cutOff, 0},
          {slide, 1, 2, 0},
          {frame, 0, SlicerResult::end, 0}}},
        {"AfterTheEndStaysAtTheEnd",
         p188,
         {{frame, 0, SlicerResult::packet, 0},
          {frame, 0, SlicerResult::end, 0},
          {slide, 0, 0, 0},
          {slide, 512, 2, 0},
          {frame, 0, SlicerResult::end, 0}}},
    };
}

void PrintTo(const SlideCase& c, std::ostream* out) { *out << c.name; }

using Sliding = OnCaseFile<SlideCase>;

TEST_P(Sliding, GivesItsResultsAndMovesTheSearch) {
    const SlideCase& c = GetParam();
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const Step& step = c.steps[k];
        packData data{};
        if (step.slide) {
            EXPECT_EQ(slicer.readBuffer(step.n), step.result) << "step " << k;
        } else {
            // A wrong framing result stops the test, since the later steps depend on where the
            // search stands; a wrong slide result is reported and the steps go on.
            ASSERT_EQ(slicer.nextPacket(&data), step.result) << "step " << k;
            if (step.result == SlicerResult::packet) {
                EXPECT_EQ(data.offset, step.offset) << "step " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slicer, Sliding, testing::ValuesIn(slideCases()),
                         [](const testing::TestParamInfo<SlideCase>& info) { return info.param.name; });

TEST(Slicer, RefusesWhatItCannotRead) {
    TempDir dir;
    const std::string missing = dir.path("missing.ts");
    // The system's open accepts a directory for reading and the reads fail afterwards, so the
    // second path asks for more than noticing a missing file.
    const char* paths[] = {missing.c_str(), "/tmp"};
    for (const char* path : paths) {
        Slicer slicer;
        EXPECT_EQ(slicer.open(path), 1) << path;
        packData data{};
        // After a refused open the reader acts as on an empty file, and close gives -1 because
        // there is nothing to close.
        EXPECT_EQ(slicer.nextPacket(&data), SlicerResult::end) << path;
        EXPECT_EQ(slicer.readBuffer(1), 2) << path;
        EXPECT_EQ(slicer.close(), -1) << path;
    }
}

TEST(Slicer, CloseGivesTheSystemsResultAndEndsReading) {
    TempDir dir;
    Slicer slicer;
    EXPECT_EQ(slicer.close(), -1);
    ASSERT_TRUE(openOn(slicer, dir.path("in.ts"), repeat(packet(shortPacket), 3)));
    packData data{};
    ASSERT_EQ(slicer.nextPacket(&data), SlicerResult::packet);
    EXPECT_EQ(slicer.close(), 0);
    EXPECT_EQ(slicer.close(), -1);
    // Two of the three packets are still unread, so this end comes from the close, not from the
    // file.
    EXPECT_EQ(slicer.nextPacket(&data), SlicerResult::end);
}

// A file longer than the blocks read ahead, left early and again and again: each close stops
// the reading at once, and a new open starts from the new file's start.
TEST(Slicer, LeftEarlyAndReopened) {
    TempDir dir;
    const int packets = 8 * Slicer::block / shortPacket;
    Bytes file = repeat(packet(shortPacket), packets);
    // Byte 4, the first after the packet header, takes the packet's number modulo 256, which tells
    // neighbours apart: packet 700 holds 188.
    for (int k = 0; k < packets; ++k)
        file[static_cast<size_t>(k) * shortPacket + 4] = static_cast<unsigned char>(k);
    Slicer slicer;
    for (int taken : {1, 700, 3000, packets}) {
        ASSERT_TRUE(openOn(slicer, dir.path("in.ts"), file));
        packData data{};
        for (int k = 0; k < taken; ++k) {
            ASSERT_EQ(slicer.nextPacket(&data), SlicerResult::packet);
            ASSERT_EQ(data.offset, k * shortPacket);
            ASSERT_EQ(data.bytes[4], static_cast<unsigned char>(k));
        }
        EXPECT_EQ(slicer.close(), 0);
    }
}

// Each open starts afresh, 188 tried first, whatever length the last file's packets had: 188-byte packets
// with a 0x47 204 bytes on are framed at 188.
TEST(Slicer, ReopenedFramesTheNewFileFromItsStart) {
    TempDir dir;
    Slicer slicer;
    packData data{};
    ASSERT_TRUE(openOn(slicer, dir.path("first.ts"), repeat(packet(longPacket), 5)));
    ASSERT_EQ(slicer.nextPacket(&data), SlicerResult::packet);
    ASSERT_EQ(data.length, longPacket);
    ASSERT_EQ(slicer.close(), 0);
    // The first packet starts at 30. The next one is 188 bytes on, at 218, and 204 bytes on is
    // 234, byte 16 of that next packet, which is a 0x47 here. A 204 remembered from the first file
    // would fit that false sync byte.
    ASSERT_TRUE(openOn(slicer, dir.path("second.ts"),
                       join({junk(30), packet(shortPacket), packet188WithSyncAt(16), packet(shortPacket)})));
    for (const Framed want : {Framed{30, shortPacket}, Framed{218, shortPacket}, Framed{406, shortPacket}}) {
        ASSERT_EQ(slicer.nextPacket(&data), SlicerResult::packet);
        EXPECT_EQ(data.offset, want.offset);
        EXPECT_EQ(data.length, want.length);
    }
    EXPECT_EQ(slicer.nextPacket(&data), SlicerResult::end);
    slicer.close();
}

// Offsets past 4 GiB: a sparse file whose hole reads as zeros, then packets.
TEST(Slicer, OffsetsBeyond32Bits) {
    TempDir dir;
    const std::string path = dir.path("big.ts");
    // This is 4294967396; cut to 32 bits it would be 100. The int64_t{1} makes the shift a 64-bit
    // one.
    const int64_t start = (int64_t{1} << 32) + 100;
    const Bytes tail = join({packet(shortPacket, 1), packet(shortPacket, 2), packet(longPacket, 3), packet(shortPacket)});
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, start), 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), start), static_cast<ssize_t>(tail.size()));
    ASSERT_EQ(::close(fd), 0);

    const SkimmedHole hole(start);
    Slicer slicer;
    ASSERT_EQ(slicer.open(path.c_str()), 0);
    packData data{};
    // These are start plus 0, 188, 376 and 580: the third packet is 204 bytes long, so the fourth
    // starts 204 after it.
    const Framed want[] = {{4294967396.0, 188}, {4294967584.0, 188}, {4294967772.0, 204}, {4294967976.0, 188}};
    for (const Framed& w : want) {
        ASSERT_EQ(slicer.nextPacket(&data), SlicerResult::packet);
        EXPECT_EQ(data.offset, w.offset);
        EXPECT_EQ(data.length, w.length);
        EXPECT_EQ(Bytes(data.bytes, data.bytes + longPacket),
                  expectedBytes(tail, static_cast<size_t>(static_cast<int64_t>(w.offset) - start)));
    }
    EXPECT_EQ(slicer.nextPacket(&data), SlicerResult::end);
    EXPECT_EQ(slicer.readBuffer(1), 2);
    slicer.close();
}

}  // namespace
