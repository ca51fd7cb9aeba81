#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "slicer.h"
#include "slicer_reference.h"
#include "tempdir.h"

// The block reader against the character-at-a-time reference: the same packets (bytes, length,
// offset) and the same results, call for call, on streams made to trip the framing rules.
namespace {

using Random = std::mt19937;

int below(Random& random, int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }

// n random bytes in which a sync byte comes up about once in syncOdds.
Bytes noise(Random& random, size_t n, int syncOdds) {
    Bytes bytes(n);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(random());
        if (b == syncByte)
            b ^= 0x80;
        if (below(random, syncOdds) == 0)
            b = syncByte;
    }
    return bytes;
}

// One piece of an adversarial stream: a packet of either length, perhaps with a sync byte where
// a shorter or longer one would confirm it, data with stray sync bytes (runs around a window's
// length too), or a packet cut off.
Bytes piece(Random& random) {
    switch (below(random, 6)) {
    case 0:
    case 1:
    case 2: {
        const int length = below(random, 2) ? shortPacket : longPacket;
        Bytes bytes = noise(random, static_cast<size_t>(length), 400);
        bytes[0] = syncByte;
        if (length == longPacket && below(random, 8) == 0)
            bytes[shortPacket] = syncByte;
        return bytes;
    }
    case 3:
        return noise(random, static_cast<size_t>(below(random, 1100)), 60);
    case 4:
        return noise(random, static_cast<size_t>(below(random, 24)), 3);
    default: {
        Bytes bytes = noise(random, static_cast<size_t>(1 + below(random, shortPacket + 20)), 400);
        bytes[0] = syncByte;
        return bytes;
    }
    }
}

Bytes pieces(Random& random, size_t atLeast) {
    Bytes stream;
    while (stream.size() < atLeast) {
        const Bytes part = piece(random);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    return stream;
}

// Window slides a test mixes into the framing: none, every edge of the window, one outside it.
const int slides[] = {0, 1, 100, 187, 188, 203, 204, 205, 511, 512, 513};

// Frames lead + tail with the block reader and tail alone with the reference, and slides both
// windows about once in slideOdds calls (never when slideOdds is 0); success when every call
// gave the same. lead is a run of 188-byte packets that takes the block reader to where the
// tail lies in its blocks (tail must then begin with a sync byte); the reference, which knows
// no blocks, frames the tail alike from its start, at offsets smaller by the lead's length.
testing::AssertionResult sameFraming(Slicer& slicer, const std::string& path, const Bytes& lead, const Bytes& tail,
                                     uint32_t seed, int slideOdds) {
    if (!openOn(slicer, path, lead, tail))
        return testing::AssertionFailure() << "cannot write or open " << path;
    packData want{}, got{};
    for (size_t at = 0; at < lead.size(); at += shortPacket) {
        if (slicer.nextPacket(&got) != SlicerResult::packet || got.offset != static_cast<double>(at) ||
            got.length != shortPacket || std::memcmp(got.bytes, lead.data() + at, shortPacket) != 0) {
            slicer.close();
            return testing::AssertionFailure() << "the lead's packet at " << at << " was not delivered";
        }
    }
    want.length = got.length;
    const double shift = static_cast<double>(lead.size());
    ReferenceSlicer reference;
    reference.open(tail);
    Random random(seed);
    int ends = 0;
    for (size_t call = 0; ends < 3; ++call) {
        std::ostringstream where;
        where << "file of " << lead.size() + tail.size() << " bytes, seed " << seed << ", call " << call << ": ";
        if (call > tail.size() + 100) {
            slicer.close();
            return testing::AssertionFailure() << where.str() << "no end";
        }
        // Not before the tail's first packet: the reference starts there afresh, where a slide
        // moves nothing, while the block reader's search moves on from the lead's last packet.
        if (slideOdds && call > 0 && below(random, slideOdds) == 0) {
            const int n = slides[below(random, sizeof slides / sizeof slides[0])];
            const int expected = reference.readBuffer(n), result = slicer.readBuffer(n);
            if (result != expected) {
                slicer.close();
                return testing::AssertionFailure()
                       << where.str() << "readBuffer(" << n << ") gave " << result << ", not " << expected;
            }
            continue;
        }
        const int expected = reference.nextPacket(&want), result = slicer.nextPacket(&got);
        if (result != expected || got.length != want.length ||
            (result == SlicerResult::packet &&
             (got.offset != want.offset + shift || std::memcmp(got.bytes, want.bytes, longPacket) != 0))) {
            slicer.close();
            return testing::AssertionFailure()
                   << where.str() << "result " << result << " length " << got.length << " offset " << got.offset
                   << ", not result " << expected << " length " << want.length << " offset " << want.offset + shift
                   << (result == expected && got.offset == want.offset + shift ? " (bytes differ)" : "");
        }
        ends += result != SlicerResult::packet;
    }
    slicer.close();
    return testing::AssertionSuccess();
}

class SlicerDifferential : public testing::Test {
protected:
    TempDir dir;
    const std::string path = dir.path("in.ts");
    Slicer slicer;
};

TEST_F(SlicerDifferential, RandomPiecesOfPacketsAndData) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Random random(seed);
        const Bytes stream = pieces(random, static_cast<size_t>(below(random, 12000)));
        ASSERT_TRUE(sameFraming(slicer, path, {}, stream, seed, seed % 2 ? 0 : 6));
    }
}

TEST_F(SlicerDifferential, DataDenseWithSyncBytes) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Random random(seed);
        const int odds[] = {2, 4, 16, 188, 204};
        const Bytes stream = noise(random, static_cast<size_t>(below(random, 3000)), odds[seed % 5]);
        ASSERT_TRUE(sameFraming(slicer, path, {}, stream, seed, seed % 3 ? 0 : 5));
    }
}

// Pieces over several blocks, so that candidates and their confirming bytes straddle block ends.
TEST_F(SlicerDifferential, StreamsOfSeveralBlocks) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Random random(seed);
        const Bytes stream = pieces(random, 2 * Slicer::block + static_cast<size_t>(below(random, 5000)));
        ASSERT_TRUE(sameFraming(slicer, path, {}, stream, seed, seed % 2 ? 0 : 50));
    }
}

// Packets of 188 and 204 bytes, alone and mixed with data, cut at every position around the end
// of the first block, and shifted through every phase against it.
TEST_F(SlicerDifferential, EveryEndAndPhaseAroundABlockEnd) {
    const int block = Slicer::block;
    const int leadPackets = (block - 2 * Slicer::window) / shortPacket;
    const Bytes lead = repeat(packet(shortPacket, 1), leadPackets);
    const int tailStart = leadPackets * shortPacket;
    Random random(7);
    const Bytes streams[] = {
        repeat(packet(shortPacket), 2 * Slicer::window / shortPacket + 4),
        repeat(packet(longPacket), 2 * Slicer::window / longPacket + 4),
        join({{syncByte}, pieces(random, 2 * Slicer::window + 400)}),
    };
    for (const Bytes& stream : streams) {
        for (int end = block - longPacket - 8; end <= block + longPacket + 8; ++end) {
            const Bytes cut(stream.begin(), stream.begin() + (end - tailStart));
            ASSERT_TRUE(sameFraming(slicer, path, lead, cut, static_cast<uint32_t>(end), end % 4 ? 0 : 40));
        }
        for (size_t shift = 1; shift <= longPacket; ++shift) {
            const Bytes shifted = join({{syncByte}, junk(shift - 1), stream});
            ASSERT_TRUE(sameFraming(slicer, path, lead, shifted, static_cast<uint32_t>(shift), 0));
        }
    }
}

// Keeps a copy of every packet lent since the reader last asked for its bytes back, and finds
// whether each is still in place when it asks.
struct CheckingBorrower : Borrower {
    std::vector<std::pair<const unsigned char*, Bytes>> held;
    size_t moved = 0;      // lent packets found changed before they were given back
    size_t givenBack = 0;

    void lend(const unsigned char* bytes, int length) { held.emplace_back(bytes, Bytes(bytes, bytes + length)); }
    void giveBack() override {
        for (const auto& [bytes, copy] : held)
            moved += std::memcmp(bytes, copy.data(), copy.size()) != 0;
        givenBack += held.size();
        held.clear();
    }
};

// The lent bytes are the delivered packet's, call for call, and stay in place until the reader
// asks for them back.
TEST_F(SlicerDifferential, LentBytesAreTheDeliveredPacketsAndStayUntilGivenBack) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Random random(seed);
        const Bytes stream = pieces(random, static_cast<size_t>(below(random, 3 * Slicer::block)));
        ASSERT_TRUE(openOn(slicer, path, {}, stream));
        Slicer lender;
        ASSERT_EQ(lender.open(path.c_str()), 0);
        CheckingBorrower borrower;
        packData got{};
        for (int ends = 0; ends < 2;) {
            const unsigned char* bytes = nullptr;
            int length = 0;
            const int result = slicer.nextPacket(&got), lent = lender.nextPacketBytes(&bytes, &length, &borrower);
            ASSERT_EQ(lent, result) << "seed " << seed;
            if (result == SlicerResult::packet) {
                ASSERT_EQ(length, got.length) << "seed " << seed;
                ASSERT_EQ(std::memcmp(bytes, got.bytes, static_cast<size_t>(length)), 0) << "seed " << seed;
                borrower.lend(bytes, length);
            }
            ends += result != SlicerResult::packet;
        }
        borrower.giveBack();
        EXPECT_EQ(borrower.moved, 0u) << "seed " << seed;
        slicer.close();
        lender.close();
    }
}

// A pipe is read in the caller's thread, in whatever pieces the pipe gives; its packets are the
// file's all the same.
TEST_F(SlicerDifferential, APipeIsFramedAsAFile) {
    Random random(99);
    const Bytes stream = pieces(random, 3 * Slicer::block + 777);
    ASSERT_TRUE(openOn(slicer, path, {}, stream));
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < stream.size();) {
            const ssize_t n = ::write(fd, stream.data() + done, stream.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    Slicer piped;
    const int opened = piped.open(fifo.c_str());
    packData want{}, got{};
    size_t packets = 0;
    for (int ends = 0; opened == 0 && ends < 2;) {
        const int expected = slicer.nextPacket(&want), result = piped.nextPacket(&got);
        ASSERT_EQ(result, expected) << "after " << packets << " packets";
        if (result == SlicerResult::packet) {
            ASSERT_EQ(got.offset, want.offset);
            ASSERT_EQ(got.length, want.length);
            ASSERT_EQ(std::memcmp(got.bytes, want.bytes, longPacket), 0) << "at " << got.offset;
            ++packets;
        }
        ends += result != SlicerResult::packet;
    }
    piped.close();
    writer.join();
    EXPECT_EQ(opened, 0);
    EXPECT_GT(packets, 500u);
    slicer.close();
}

}  // namespace
