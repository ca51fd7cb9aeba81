/*
 * Decodes the bytes that tsgen produces and compares them with expected tables, PIDs, times and
 * sizes. The library tests build their options with seconds(), generate a stream in memory and
 * read it in strides of the packet length; offsets inside a packet are the same for 188 and 204
 * bytes, because the extra bytes come last. Small readers turn section bytes into plain values,
 * and gatherSections() joins sections that run over several packets. Several tests compare two
 * runs that differ in one option, which relies on equal options giving equal bytes. The last test
 * runs the built program through a shell and looks at its exit status and output size.
 */
#include "fields.h"
#include "generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace tsbuild;

namespace {

// The PID is the low 13 bits of packet bytes 1 and 2; the mask drops the three flag bits above it,
// among them payload_unit_start (0x40 in byte 1).
int pidOf(const uint8_t* p) { return field16(p + 1) & 0x1FFF; }

// Options for s seconds of stream. The start is two seconds before midnight on a leap day, so even
// a short run has to carry the date over from 29 February to 1 March.
tsgen::Options seconds(int s, int packetLength = packetSize)
{
    tsgen::Options o;
    o.slots = s * tsgen::slotsPerSecond;
    o.packetLength = packetLength;
    o.start = {2012, 2, 29, 23, 59, 58};
    return o;
}

// A time section's MJD and BCD time as seconds since MJD 0.
int64_t timeOf(const uint8_t* section)
{
    // Each BCD byte holds two decimal digits, one per nibble: 0x59 gives 5 * 10 + 9 = 59. The date
    // in bytes 3 and 4 is plain binary and needs no such step.
    auto digits = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    return int64_t(field16(section + 3)) * 86400 + digits(section[5]) * 3600 + digits(section[6]) * 60 +
           digits(section[7]);
}

// An EIT duration in seconds, -1 for all ones (not known).
int durationOf(const uint8_t* d)
{
    auto digits = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    // Tested before decoding, because 0xFF is not BCD and digits() would turn it into 15 * 10 + 15
    // = 165.
    if (d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF)
        return -1;
    return digits(d[0]) * 3600 + digits(d[1]) * 60 + digits(d[2]);
}

// Puts an option's start time on the same scale as the section reader above, so that the two can
// be compared and offsets in seconds added, across midnight too.
int64_t timeOf(const DateTime& t)
{
    return int64_t(mjd(t.year, t.month, t.day)) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// A PAT section's entries: program number, PID.
std::vector<std::pair<int, int>> patEntries(const uint8_t* pat)
{
    std::vector<std::pair<int, int>> entries;
    // section_length counts the bytes after the first three, with the 4-byte CRC included, so this
    // is the offset of the CRC. With five entries the length is 29 and end is 28, and the loop
    // reads entries at 8, 12, 16, 20 and 24.
    const int end = 3 + (field16(pat + 1) & 0x0FFF) - 4;
    for (int at = 8; at + 4 <= end; at += 4)
        entries.push_back({field16(pat + at), field16(pat + at + 2) & 0x1FFF});
    return entries;
}

// A PMT section's streams: stream type, PID.
std::vector<std::pair<int, int>> pmtStreams(const uint8_t* pmt)
{
    std::vector<std::pair<int, int>> streams;
    const int end = 3 + (field16(pmt + 1) & 0x0FFF) - 4;
    // The streams begin after the 12 fixed bytes and the program descriptors. Each stream takes 5
    // bytes plus its own descriptors, whose length is in its bytes 3 and 4, so the step has to be
    // read anew from each entry.
    for (int at = 12 + (field16(pmt + 10) & 0x0FFF); at < end; at += 5 + (field16(pmt + at + 3) & 0x0FFF))
        streams.push_back({pmt[at], field16(pmt + at + 1) & 0x1FFF});
    return streams;
}

// The version is the five bits above the lowest one, current_next_indicator. The shift binds
// tighter than the mask: 0xC3 becomes 0x61, then 1.
int versionOf(const uint8_t* section) { return section[5] >> 1 & 0x1F; }

// A section gathered from the packets of its PID, and how many packets it spanned.
struct Gathered {
    int pid;
    Bytes section;
    int packets;
};

// The sections on pids, each from its payload_unit_start packet (pointer_field 0, as tsgen
// writes them) on through the packets that follow on the same PID.
std::vector<Gathered> gatherSections(const Bytes& s, int len, const std::set<int>& pids)
{
    // Keeps at most one unfinished section per PID in open, so sections on different PIDs may
    // interleave. Results come in the order in which sections are completed, and one still
    // unfinished at the end of the stream is left out. The payload is taken to start right after
    // the 4-byte header, so the PIDs asked for must not carry adaptation fields.
    std::vector<Gathered> done;
    std::map<int, Gathered> open;
    for (size_t at = 0; at + len <= s.size(); at += len) {
        const uint8_t* p = &s[at];
        const int pid = pidOf(p);
        if (!pids.count(pid))
            continue;
        // A start packet replaces whatever was open on its PID. Its section data begins after the
        // 4 header bytes and the pointer_field; ending at packetSize rather than len keeps the
        // extra bytes of 204-byte packets out.
        if (p[1] & 0x40)
            open[pid] = {pid, Bytes(p + 5, p + packetSize), 1};
        else if (open.count(pid)) {
            // A continuation packet has no pointer_field, so its data starts one byte earlier, at
            // offset 4.
            open[pid].section.insert(open[pid].section.end(), p + 4, p + packetSize);
            open[pid].packets++;
        }
        // A continuation with no start before it, or one after the section was completed, has
        // nothing to add to.
        if (!open.count(pid))
            continue;
        Bytes& b = open[pid].section;
        // Known from the first packet on, since the length field is in the section's first three
        // bytes.
        const size_t size = 3 + (field16(&b[1]) & 0x0FFF);
        if (b.size() >= size) {
            // Cuts off the stuffing behind the section, so that a CRC over the whole buffer covers
            // the section alone.
            b.resize(size);
            done.push_back(open[pid]);
            open.erase(pid);
        }
    }
    return done;
}

// The parameter is the packet length in bytes.
class GeneratedStream : public testing::TestWithParam<int> {};

}

TEST_P(GeneratedStream, HasTheTablesAtTheirRatesWithCorrectCrcAndContinuity)
{
    const int len = GetParam();
    const tsgen::Options o = seconds(6, len);
    const Bytes s = tsgen::generate(o);
    const size_t packets = 6u * tsgen::slotsPerSecond * tsgen::packetsPerSlot;
    ASSERT_EQ(s.size(), packets * len);

    std::map<int, int> perPid;
    std::map<int, int> lastContinuity;
    std::vector<size_t> patAt;
    std::vector<std::pair<int, size_t>> timeTables;   // table_id, packet index
    std::vector<int64_t> times;
    for (size_t i = 0; i < packets; i++) {
        const uint8_t* p = &s[i * len];
        ASSERT_EQ(p[0], syncByte) << "packet " << i;
        const int pid = pidOf(p);
        perPid[pid]++;
        // The continuity counter advances only with packets that carry payload, so a packet with
        // just an adaptation field is left out of the check. Null packets have no meaningful
        // counter.
        const bool payload = p[3] & 0x10;
        if (pid != pid::null && payload) {
            const int cc = p[3] & 0x0F;
            if (lastContinuity.count(pid)) {
                // Four bits wide, so 15 is followed by 0.
                ASSERT_EQ(cc, (lastContinuity[pid] + 1) & 0x0F) << "PID " << pid << ", packet " << i;
            }
            lastContinuity[pid] = cc;
        }
        // PIDs whose packets are expected to hold one whole section each, which is what lets the
        // checks below read it straight from p + 5.
        const bool psi = pid == pid::pat || pid == 0x01F0 || pid == 0x01F1 || pid == 0x01F2 || pid == 0x1FC8 ||
                         (pid >= pid::nit && pid <= pid::time);
        if (!psi)
            continue;
        ASSERT_EQ(p[1] & 0x40, 0x40) << "PSI packet " << i << " starts a section";
        const uint8_t* section = p + 5;
        const int sectionLength = field16(section + 1) & 0x0FFF;
        // A TDT has no CRC field. For the other tables the CRC is run over the section with its
        // stored CRC included, which leaves 0 when they agree.
        if (section[0] != table::tdt) {
            EXPECT_EQ(crc32(section, 3 + sectionLength), 0u) << "PID " << pid << ", packet " << i;
        }
        if (pid == pid::pat)
            patAt.push_back(i);
        if (pid == pid::time) {
            timeTables.push_back({section[0], i});
            times.push_back(timeOf(section));
        }
    }

    // Six seconds of ten slots each give 60, with a PAT as the first packet of each slot.
    EXPECT_EQ(patAt.size(), 60u);
    for (size_t k = 0; k < patAt.size(); k++)
        EXPECT_EQ(patAt[k], k * tsgen::packetsPerSlot) << "PAT ten times a second";

    const int64_t start = timeOf(o.start);
    // The time table is the second packet of its slot. With 1120 packets a slot, slots 20 and 50
    // put it at packets 22401 and 56001, that is 2 s and 5 s into the stream; the times compared
    // below must match those positions.
    const std::vector<std::pair<int, size_t>> expectedTables = {
        {table::tot, 1}, {table::tdt, 20 * tsgen::packetsPerSlot + 1}, {table::tot, 50 * tsgen::packetsPerSlot + 1}};
    EXPECT_EQ(timeTables, expectedTables);
    EXPECT_EQ(times, (std::vector<int64_t>{start, start + 2, start + 5}));

    // The whole set is compared, so a PID that turns up unexpectedly fails the test just as a
    // missing one does.
    const std::set<int> expectedPids = {0x0000, 0x0010, 0x0011, 0x0012, 0x0014, 0x0111, 0x0112, 0x0130, 0x0140,
                                        0x0181, 0x0183, 0x01F0, 0x01F1, 0x01F2, 0x01FF, 0x0211, 0x0212, 0x0311,
                                        0x0312, 0x1FC8, 0x1FFF};
    std::set<int> pids;
    for (const auto& entry : perPid)
        pids.insert(entry.first);
    EXPECT_EQ(pids, expectedPids);
    EXPECT_GT(perPid[0x0111] * 2, static_cast<int>(packets)) << "HD video dominates";
    EXPECT_LT(perPid[0x0181] * 20, perPid[0x0111]) << "one-segment video is small";
}

INSTANTIATE_TEST_SUITE_P(PacketLength, GeneratedStream, testing::Values(188, 204));

TEST(Generator, PatAndPmtNameTheServices)
{
    const Bytes s = tsgen::generate(seconds(1));
    const uint8_t* pat = &s[5];
    // 5 header bytes after the length field, five entries of 4 bytes and the 4-byte CRC, 29 in
    // all. Asserted first, because the entry reader relies on this length.
    ASSERT_EQ((field16(pat + 1) & 0x0FFF), 5 + 5 * 4 + 4);
    EXPECT_EQ(patEntries(pat), (std::vector<std::pair<int, int>>{
                                   {0, 0x0010}, {0x0400, 0x01F0}, {0x0401, 0x01F1}, {0x0402, 0x01F2}, {0x0580, 0x1FC8}}));
    // The first PMT, of the first HD service: PCR, then video, audio, captions, data.
    const uint8_t* p = &s[2 * packetSize];
    ASSERT_EQ(pidOf(p), 0x01F0);
    const uint8_t* pmt = p + 5;
    // Bytes 8 and 9 hold the PCR PID, here one of its own that is not among the streams listed
    // below.
    EXPECT_EQ(field16(pmt + 8) & 0x1FFF, 0x01FF);
    const int end = 3 + (field16(pmt + 1) & 0x0FFF) - 4;
    // The same walk as in pmtStreams(), repeated because that returns no descriptors. at + 5 is
    // the first descriptor tag of a stream.
    for (int at = 12 + (field16(pmt + 10) & 0x0FFF); at < end; at += 5 + (field16(pmt + at + 3) & 0x0FFF))
        EXPECT_EQ(pmt[at + 5], 0x52) << "each stream carries its component tag";
    EXPECT_EQ(pmtStreams(pmt),
              (std::vector<std::pair<int, int>>{{0x02, 0x0111}, {0x0F, 0x0112}, {0x06, 0x0130}, {0x0D, 0x0140}}));
}

TEST(Generator, ChangeAddsAStreamAndAServiceFromItsSlotOnInPlaceOfNullPackets)
{
    // PIDs that must not occur before the change and must all occur after it.
    const std::set<int> added = {0x0113, 0x01F3, 0x0151, 0x0152};
    for (int len : {packetSize, parityPacketSize}) {
        tsgen::Options o = seconds(3, len);
        const Bytes unchanged = tsgen::generate(o);
        // Slot 15 of 30, so half the run lies on either side; at 1120 packets a slot the change
        // falls on packet 16800.
        o.changeSlot = 15;
        const Bytes s = tsgen::generate(o);
        ASSERT_EQ(s.size(), unchanged.size()) << len;
        const size_t changeAt = 15 * tsgen::packetsPerSlot;
        EXPECT_TRUE(std::equal(s.begin(), s.begin() + changeAt * len, unchanged.begin()))
            << len << ": up to the change the recording is as without it";

        // lastContinuity runs on across the change, so a PID present on both sides must not
        // restart its counter there. after counts packets from the change on only.
        std::map<int, int> after, lastContinuity;
        int nullsGone = 0;   // null packets from the change on, without it less with it
        for (size_t i = 0; i * len < s.size(); i++) {
            const uint8_t* p = &s[i * len];
            const int pid = pidOf(p);
            // Adds 1 where a null packet gave way to another, and takes 1 off where a null packet
            // appears in place of something else. The net sum is compared at the end with the
            // number of packets on the new PIDs.
            if (i >= changeAt)
                nullsGone += (pidOf(&unchanged[i * len]) == pid::null) - (pid == pid::null);
            if (pid != pid::null && (p[3] & 0x10)) {
                if (lastContinuity.count(pid)) {
                    ASSERT_EQ(p[3] & 0x0F, (lastContinuity[pid] + 1) & 0x0F) << len << ": PID " << pid << ", packet " << i;
                }
                lastContinuity[pid] = p[3] & 0x0F;
            }
            if (i < changeAt) {
                ASSERT_EQ(added.count(pid), 0u) << len << ": packet " << i;
                continue;
            }
            after[pid]++;
            const uint8_t* section = p + 5;
            if (pid == pid::pat || pid == 0x01F0 || pid == 0x01F3) {
                ASSERT_EQ(crc32(section, 3 + (field16(section + 1) & 0x0FFF)), 0u) << len << ": packet " << i;
                // The PAT and the first PMT have new content and move from version 0 to 1, while
                // the added PMT is new and begins at 0.
                EXPECT_EQ(versionOf(section), pid == 0x01F3 ? 0 : 1) << len << ": PID " << pid;
            }
            if (pid == pid::pat) {
                EXPECT_EQ(patEntries(section),
                          (std::vector<std::pair<int, int>>{{0, 0x0010}, {0x0400, 0x01F0}, {0x0401, 0x01F1},
                                                            {0x0402, 0x01F2}, {0x0403, 0x01F3}, {0x0580, 0x1FC8}}));
            } else if (pid == 0x01F0) {
                EXPECT_EQ(pmtStreams(section), (std::vector<std::pair<int, int>>{
                                                   {0x02, 0x0111}, {0x0F, 0x0112}, {0x0F, 0x0113}, {0x06, 0x0130}, {0x0D, 0x0140}}));
            } else if (pid == 0x01F3) {
                EXPECT_EQ(i % tsgen::packetsPerSlot, 6u) << "the new PMT closes the slot's opening";
                EXPECT_EQ(field16(section + 3), 0x0403);
                EXPECT_EQ(field16(section + 8) & 0x1FFF, 0x01FF);
                EXPECT_EQ(pmtStreams(section), (std::vector<std::pair<int, int>>{{0x02, 0x0151}, {0x0F, 0x0152}}));
            }
        }
        // 30 slots less the 15 before the change, with one PAT in each.
        EXPECT_EQ(after[pid::pat], 15);
        EXPECT_EQ(after[0x01F3], 15) << "the new PMT in every slot";
        for (int pid : added)
            EXPECT_GT(after[pid], 0) << len << ": PID " << pid;
        EXPECT_EQ(nullsGone, after[0x0113] + after[0x01F3] + after[0x0151] + after[0x0152])
            << len << ": the new packets take the place of null ones";
    }
}

// The first service's present and following events against the schedule 4 s, 3 s, 2 s, then
// "Close", which has no end and nothing after it; the start crosses midnight on a leap day.
TEST(Generator, ProgrammesDriveTheFirstServicesPresentAndFollowingEvents)
{
    struct Programme {
        int from;      // seconds from the start
        int eventId;
        int duration;  // -1: not known
        const char* name;
    } const schedule[] = {
        {0, 0x2001, 4, "Programme 1"}, {4, 0x2002, 3, "Programme 2"}, {7, 0x2003, 2, "Programme 3"}, {9, 0x2004, -1, "Close"}};
    struct Case {
        const char* name;
        int packetLength;
        int64_t changeSlot;
    } cases[] = {{"alone", 188, -1}, {"with a layout change, 204-byte packets", 204, 50}};
    for (const Case& c : cases) {
        // The listed programmes end after 9 seconds, so 12 leave three in which "Close" is the
        // present event.
        tsgen::Options o = seconds(12, c.packetLength);
        o.programmes = {4, 3, 2};
        o.changeSlot = c.changeSlot;
        const Bytes s = tsgen::generate(o);
        std::set<int> presentSeen;
        Bytes lastBody[2];
        int lastVersion[2] = {-1, -1};
        for (size_t i = 0; i * c.packetLength < s.size(); i++) {
            const uint8_t* p = &s[i * c.packetLength];
            const uint8_t* eit = p + 5;
            // The EIT PID is shared by several services; bytes 3 and 4 of the section hold the
            // service number, and the schedule above is that of 0x0400.
            if (pidOf(p) != pid::eit || field16(eit + 3) != 0x0400)
                continue;
            const int size = 3 + (field16(eit + 1) & 0x0FFF);
            ASSERT_EQ(crc32(eit, size), 0u) << c.name;
            const int section = eit[6];
            // A slot lasts a tenth of a second, so the slot index is the time in tenths.
            const int64_t tenths = static_cast<int64_t>(i / tsgen::packetsPerSlot);
            size_t now = 0;
            // Finds the last programme that has begun. At 39 tenths the second has not (4 * 10 >
            // 39) and now stays 0; at 40 it becomes 1. The bound keeps now at "Close" from 90
            // tenths on.
            while (now + 1 < std::size(schedule) && schedule[now + 1].from * 10 <= tenths)
                now++;
            // Section 0 carries the present event and section 1 the following one, so the section
            // number is also the distance from now in the schedule.
            const size_t shown = now + section;
            const std::string at = std::string(c.name) + ", " + std::to_string(tenths) + " tenths, section " +
                                   std::to_string(section);
            // Reached only by section 1 while "Close" is on. The section is then 14 header bytes
            // and the 4-byte CRC, 18 in all.
            if (shown == std::size(schedule)) {
                EXPECT_EQ(size, 18) << at << ": nothing follows Close";
            } else {
                const Programme& e = schedule[shown];
                // 14 header bytes, 12 for the fixed part of one event and 4 for the CRC. Asserted
                // so that the reads of the event below stay inside the section.
                ASSERT_GE(size, 30) << at;
                EXPECT_EQ(field16(eit + 14), e.eventId) << at;
                // timeOf() reads from offset 3 of what it is given. The event's start time is at
                // eit + 16, hence the odd-looking eit + 13.
                EXPECT_EQ(timeOf(eit + 13), timeOf(o.start) + e.from) << at;
                EXPECT_EQ(durationOf(eit + 21), e.duration) << at;
                // Byte 31 is the length of the event name and the name follows it, so a name that
                // is too long or too short fails as well.
                EXPECT_EQ(Bytes(eit + 32, eit + 32 + eit[31]), aribText(e.name)) << at;
                if (section == 0)
                    presentSeen.insert(e.eventId);
            }
            // A new version with every change of content, and only then.
            const Bytes body(eit + 6, eit + size - 4);
            if (lastVersion[section] >= 0) {
                // Compares two truths, so it catches both a change of content under an old version
                // and a new version over the same content. Versions are kept per section, since
                // present and following may change independently.
                EXPECT_EQ(versionOf(eit) != lastVersion[section], body != lastBody[section]) << at;
            }
            lastBody[section] = body;
            lastVersion[section] = versionOf(eit);
        }
        EXPECT_EQ(presentSeen, (std::set<int>{0x2001, 0x2002, 0x2003, 0x2004})) << c.name;
    }
}

TEST(Generator, JunkAndCutOffTailFrameTheWholePackets)
{
    struct Case {
        const char* name;
        int packetLength;
        int64_t junk;
        int tail;
    } cases[] = {
        {"plain", 188, 0, 0},
        {"junk ahead", 188, 1000, 0},
        {"cut-off tail", 188, 0, 100},
        {"both, 204-byte packets", 204, 700, 203},
    };
    for (const Case& c : cases) {
        tsgen::Options o = seconds(1, c.packetLength);
        // Far fewer than a second's packets, so this limit, not the slots, ends the stream.
        o.maxPackets = 50;
        const Bytes whole = tsgen::generate(o);
        o.junk = c.junk;
        o.tail = c.tail;
        const Bytes s = tsgen::generate(o);
        // For the last case 700 + 50 * 204 + 203 = 11103 bytes.
        ASSERT_EQ(s.size(), c.junk + 50u * c.packetLength + c.tail) << c.name;
        // With no sync byte in the junk, the first one found in the stream is that of the first
        // packet.
        for (int64_t i = 0; i < c.junk; i++)
            ASSERT_NE(s[i], syncByte) << c.name << ": junk byte " << i;
        EXPECT_EQ(Bytes(s.begin() + c.junk, s.begin() + c.junk + whole.size()), whole) << c.name;
        o.junk = o.tail = 0;
        // One packet more and no junk or tail, so the last packet of this run is the one of which
        // the tail above should be a beginning.
        o.maxPackets = 51;
        const Bytes longer = tsgen::generate(o);
        EXPECT_EQ(Bytes(s.end() - c.tail, s.end()), Bytes(longer.end() - c.packetLength, longer.end() - c.packetLength + c.tail))
            << c.name << ": the tail is the start of the next packet";
    }
}

TEST(Generator, SameSeedSameBytesOtherSeedOtherPayload)
{
    tsgen::Options o = seconds(1);
    const Bytes a = tsgen::generate(o);
    // Two separate runs with the same options, so nothing may carry over from one to the next.
    EXPECT_EQ(tsgen::generate(o), a);
    o.seed = 2;
    const Bytes b = tsgen::generate(o);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_NE(b, a);
    // The seed alters payload but not tables; the first packet shows that.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + packetSize), Bytes(a.begin(), a.begin() + packetSize)) << "the PAT";
}

TEST(Generator, AnyBlockSizeGivesTheSameStream)
{
    tsgen::Options o = seconds(1, parityPacketSize);
    o.junk = 5;
    o.tail = 7;
    o.maxPackets = 300;
    const Bytes whole = tsgen::generate(o);
    // Blocks of 1 and 100 bytes are smaller than a packet, so a packet has to be continued over
    // several calls. 3 * 204 - 1 = 611 makes the cut move by a byte from block to block, and 65536
    // is more than the whole stream of 5 + 300 * 204 + 7 = 61212 bytes.
    for (size_t blockSize : {size_t(1), size_t(100), size_t(3 * parityPacketSize - 1), size_t(1) << 16}) {
        tsgen::Generator g(o);
        Bytes pieces;
        std::vector<uint8_t> block(blockSize);
        // fill() returns how many bytes it wrote, which may be less than the block, and 0 once the
        // stream has ended; only those n bytes are appended.
        for (size_t n; (n = g.fill(block.data(), block.size())) > 0;)
            pieces.insert(pieces.end(), block.begin(), block.begin() + n);
        EXPECT_EQ(pieces, whole) << "blocks of " << blockSize;
    }
}

// With full tables each HD PMT is one section over two packets, naming captions and data after
// video and audio, and its streams and second packets take the room of null packets: every
// other packet is as without the option.
TEST(Generator, FullTablesSpanTwoPacketsAndTakeOnlyTheRoomOfNullPackets)
{
    // PMT PIDs of the HD services. 0x01F3 appears only in the cases with a layout change.
    const std::set<int> hdPmts = {0x01F0, 0x01F1, 0x01F2, 0x01F3};
    struct Case {
        const char* name;
        int packetLength;
        int64_t changeSlot;
        std::vector<int> programmes;
    } cases[] = {
        {"alone", 188, -1, {}},
        {"204-byte packets", 204, -1, {}},
        {"with programmes", 188, -1, {1, 1}},
        {"with a layout change", 188, 15, {}},
        {"with a change and programmes, 204-byte packets", 204, 15, {2}},
    };
    for (const Case& c : cases) {
        const int len = c.packetLength;
        tsgen::Options o = seconds(3, len);
        o.changeSlot = c.changeSlot;
        o.programmes = c.programmes;
        const Bytes plain = tsgen::generate(o);
        o.fullTables = true;
        const Bytes s = tsgen::generate(o);
        ASSERT_EQ(s.size(), plain.size()) << c.name;

        std::map<int, int> perPid, lastContinuity;
        int otherwise = 0;   // packets that differ where the plain run has no null packet or HD PMT
        for (size_t at = 0; at < s.size(); at += len) {
            const uint8_t* p = &s[at];
            const int pid = pidOf(p);
            perPid[pid]++;
            const int plainPid = pidOf(&plain[at]);
            // Where the plain run has a null packet or an HD PMT a difference is expected.
            // Anywhere else the full packet is compared, any bytes past the first 188 included.
            if (plainPid != pid::null && !hdPmts.count(plainPid))
                otherwise += !std::equal(p, p + len, &plain[at]);
            if (pid != pid::null && (p[3] & 0x10)) {
                if (lastContinuity.count(pid)) {
                    ASSERT_EQ(p[3] & 0x0F, (lastContinuity[pid] + 1) & 0x0F) << c.name << ": PID " << pid << " at " << at;
                }
                lastContinuity[pid] = p[3] & 0x0F;
            }
        }
        EXPECT_EQ(otherwise, 0) << c.name;

        std::set<std::pair<int, int>> seen;   // PMT PID, version
        for (const Gathered& g : gatherSections(s, len, hdPmts)) {
            const uint8_t* pmt = g.section.data();
            const int sectionLength = field16(pmt + 1) & 0x0FFF;
            const std::string at = std::string(c.name) + ": PMT " + std::to_string(g.pid) + " version " +
                                   std::to_string(versionOf(pmt));
            seen.insert({g.pid, versionOf(pmt)});
            // The section must really be split, which the length bounds below also imply: the
            // smallest allowed is 3 + 190 = 193 bytes, more than the 183 that fit in a first
            // packet behind its pointer_field.
            ASSERT_EQ(g.packets, 2) << at;
            EXPECT_EQ(crc32(pmt, g.section.size()), 0u) << at;
            EXPECT_GE(sectionLength, 190) << at;
            EXPECT_LE(sectionLength, 215) << at;
            EXPECT_GT(perPid[field16(pmt + 8) & 0x1FFF], 0) << at << ": its PCR";

            // Caption and data streams after video and audio, on PIDs of the service's number.
            const int base = (g.pid - 0x01F0 + 1) << 8;
            std::vector<std::pair<int, int>> tables = {{0x06, base + 0x30}, {0x06, base + 0x38}};
            for (int k = 0; k < 9; k++)
                tables.push_back({0x0D, base + 0x40 + k});
            const std::vector<std::pair<int, int>> streams = pmtStreams(pmt);
            // Must hold before the comparison below steps back from streams.end() by
            // tables.size().
            ASSERT_GE(streams.size(), tables.size()) << at;
            EXPECT_TRUE(std::equal(tables.begin(), tables.end(), streams.end() - tables.size())) << at;
            for (const auto& e : streams)
                EXPECT_GT(perPid[e.second], 0) << at << ": PID " << e.second << " carries packets";

            // Ends up as the offset of the last stream entry in the section.
            int last = 0;
            const int end = 3 + sectionLength - 4;
            for (int e = 12 + (field16(pmt + 10) & 0x0FFF); e < end; e += 5 + (field16(pmt + e + 3) & 0x0FFF)) {
                last = e;
                if (pmt[e] != 0x06 && pmt[e] != 0x0D)
                    continue;
                // The first descriptor of a stream takes three bytes, tag, length and one of
                // content, so the second has its tag at info[3], its length at info[4] and its
                // content from info[5].
                const uint8_t* info = pmt + e + 5;
                EXPECT_EQ(info[0], 0x52) << at << ": a component tag first";
                ASSERT_EQ(info[3], 0xFD) << at << ": then a data_component_descriptor";
                EXPECT_EQ(field16(info + 5), pmt[e] == 0x06 ? 0x0008 : 0x000C) << at;
            }
            // The pointer_field uses one byte of the first packet's payload, so that packet holds
            // section bytes up to maxPayload - 2 and the second starts at maxPayload - 1.
            EXPECT_GE(last, maxPayload - 1) << at << ": the last stream in the second packet";
        }
        std::set<std::pair<int, int>> expected = {{0x01F0, 0}, {0x01F1, 0}, {0x01F2, 0}};
        // The change gives the first PMT a second version and adds the new one. The other two must
        // not change version, or seen would hold more pairs than expected.
        if (c.changeSlot >= 0)
            expected.insert({{0x01F0, 1}, {0x01F3, 0}});
        EXPECT_EQ(seen, expected) << c.name;
    }
}

// The program's options, through a shell.
TEST(TsgenProgram, OptionsGiveTheLengthOrAreRefused)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp() writes the directory's real name over the X's in place, so the string has to be
    // writable. A TMPDIR that is unset or empty falls back to /tmp.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tsgen-test-XXXXXX";
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    const std::string out = dir + "/out.ts";
    std::string sixtyFour = "-t 0.1 -e 1";
    // One length is already in the string, so counting from 1 brings the list to exactly
    // maxProgrammes, the longest accepted; the string after it is one too long.
    for (int k = 1; k < tsgen::maxProgrammes; k++)
        sixtyFour += ",1";
    const std::string sixtyFive = sixtyFour + ",1";
    struct Case {
        const char* name;
        // Passed to the shell as it stands, so values with spaces or an empty value bring their
        // own quotes. The pointers into sixtyFour and sixtyFive need those strings to outlive the
        // table.
        const char* options;
        int status;
        // Expected file size, -1 where the options are refused and no size is compared. For "-b
        // 1K", 1024 / 188 is 5 whole packets, 940 bytes.
        long size;
    } cases[] = {
        {"bytes round down to whole packets", "-b 1K", 0, 5 * 188},
        {"seconds in tenths", "-t 0.5", 0, 5 * 1120 * 188},
        {"the shorter of seconds and bytes", "-t 1 -b 2000", 0, 10 * 188},
        {"204-byte packets with junk and a tail", "-p 204 -b 2040 -j 3 -c 203", 0, 3 + 10 * 204 + 203},
        {"a start time", "-s '2038-04-22 23:59:59' -b 188", 0, 188},
        {"packet length other than 188 or 204", "-p 190", 2, -1},
        {"a tail as long as a packet", "-c 188", 2, -1},
        {"a date past the 16-bit MJD", "-s '2038-04-23 00:00:00'", 2, -1},
        {"negative seconds", "-t -1", 2, -1},
        {"a size with an unknown unit", "-b 12X", 2, -1},
        {"a stray argument", "-b 188 extra", 2, -1},
        {"a change and programmes, 204-byte packets", "-t 1 -C 0.5 -e 40,30 -p 204", 0, 10 * 1120 * 204},
        {"64 programmes", sixtyFour.c_str(), 0, 1120 * 188},
        {"a change at negative seconds", "-C -1", 2, -1},
        {"an empty programme list", "-e ''", 2, -1},
        {"a programme list with an empty item", "-e 40,,50", 2, -1},
        {"a programme list ending in a comma", "-e 40,", 2, -1},
        {"a programme of no length", "-e 40,0", 2, -1},
        {"a programme of negative length", "-e 40,-30", 2, -1},
        {"a programme length that is no number", "-e 40,x", 2, -1},
        {"a programme length in tenths", "-e 40.5", 2, -1},
        {"a programme longer than an EIT duration holds", "-e 360000", 2, -1},
        {"65 programmes", sixtyFive.c_str(), 2, -1},
        {"full tables, the same length", "--full-tables -b 1K", 0, 5 * 188},
        {"full tables with a change and programmes, 204-byte packets", "-t 1 -T -C 0.5 -e 1,1 -p 204", 0,
         10 * 1120 * 204},
    };
    for (const Case& c : cases) {
        // Removes the previous case's output, so that its size cannot be taken for this one's.
        unlink(out.c_str());
        const std::string command = "'" TSGEN_PATH "' " + std::string(c.options) + " -o '" + out + "' 2>/dev/null";
        const int raw = std::system(command.c_str());
        // The exit status can be read only if the command ended normally, so this comes first.
        ASSERT_TRUE(WIFEXITED(raw)) << c.name;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name;
        if (c.size >= 0) {
            EXPECT_EQ(static_cast<long>(readFile(out).size()), c.size) << c.name;
        }
    }
    // rmdir() removes only an empty directory, so the file has to go first.
    unlink(out.c_str());
    rmdir(dir.c_str());
}
