#include "analysis.h"
#include "countedlist.h"
#include "discovery.h"
#include "multiplex.h"
#include "status.h"
#include "tempdir.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using tsbuild::Stream;

std::vector<int> values(const int* list)
{
    return std::vector<int>(list + 1, list + 1 + list[0]);
}

class Discovery : public testing::Test {
protected:
    TempDir dir;

    std::vector<int> patPass(const Stream& s, int seconds, int expected = PassResult::done)
    {
        EXPECT_TRUE(s.write(dir.path("in.ts")));
        countedList::storage<countedList::patCapacity> pat;
        Input input;
        EXPECT_TRUE(input.open(dir.path("in.ts").c_str()));
        EXPECT_EQ(PATanalysis(pat, input, seconds), expected);
        return values(pat);
    }

    std::vector<int> pmtPass(const Stream& s, const std::vector<int>& pmtPids, int seconds)
    {
        EXPECT_TRUE(s.write(dir.path("in.ts")));
        countedList::storage<countedList::pmtCapacity> pmt = {0};
        for (int pid : pmtPids)
            countedList::append(pmt, countedList::pmtCapacity, pid);
        countedList::storage<countedList::keepCapacity> keep = {0};
        Input input;
        EXPECT_TRUE(input.open(dir.path("in.ts").c_str()));
        EXPECT_EQ(PMTanalysis(pmt, keep, input, seconds), PassResult::done);
        return values(keep);
    }
};

// Twelve PAT packets, the k-th naming PID 0x100 + k; a PMT on PID 0x1F0 + k behind each.
Stream twelvePats()
{
    Stream s;
    for (int k = 1; k <= 12; k++)
        s.pat(1, {{k, 0x100 + k}}).pmt(0x1F0, 1, 0x200 + k, {});
    return s;
}

TEST(DiscoveryBudget, ReadsTenPatPacketsPerSecondPlusOne)
{
    const struct Case {
        const char* name;
        int seconds;
        int patsRead;
    } cases[] = {
        {"no analysis seconds", 0, 1},
        {"negative seconds", -5, 1},
        {"one second", 1, 11},
        {"a tenfold beyond 32 bits reads everything", INT_MAX, 12},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const Stream s = twelvePats();
        ASSERT_TRUE(s.write(dir.path("in.ts")));
        countedList::storage<countedList::patCapacity> pat;
        Input input;
        ASSERT_TRUE(input.open(dir.path("in.ts").c_str()));
        ASSERT_EQ(PATanalysis(pat, input, c.seconds), PassResult::done);
        EXPECT_EQ(pat[0], c.patsRead) << c.name;
        EXPECT_EQ(pat[pat[0]], 0x100 + c.patsRead) << c.name;

        // The PMT pass stops at the same PAT packet: the PMTs before it are walked.
        countedList::storage<countedList::pmtCapacity> pmt = {1, 0x1F0};
        countedList::storage<countedList::keepCapacity> keep;
        ASSERT_EQ(PMTanalysis(pmt, keep, input, c.seconds), PassResult::done);
        // The PCR of each PMT walked before the budget ended, then the PMT PID.
        const int walked = c.patsRead == 12 ? 12 : c.patsRead - 1;
        std::vector<int> expected;
        for (int k = 1; k <= walked; k++)
            expected.push_back(0x200 + k);
        expected.push_back(0x1F0);
        EXPECT_EQ(values(keep), expected) << c.name;
    }
}

TEST_F(Discovery, PatListHoldsEachPidOnceInOrderUpTo63)
{
    Stream s;
    s.pat(1, {{0, 0x0010}, {0x5C38, 0x01F0}, {0x5C39, 0x01F1}});
    s.pat(1, {{0x5C39, 0x01F1}, {0x5C3A, 0x1FC8}, {0, 0x0010}});
    EXPECT_EQ(patPass(s, 1), (std::vector<int>{0x0010, 0x01F0, 0x01F1, 0x1FC8}));

    Stream many;
    std::vector<tsbuild::PatEntry> first, second;
    for (int k = 0; k < 40; k++) {
        first.push_back({k + 1, 0x100 + k});
        second.push_back({k + 41, 0x200 + k});
    }
    many.pat(1, first).pat(1, second);
    const std::vector<int> list = patPass(many, 1);
    ASSERT_EQ(list.size(), 63u);
    EXPECT_EQ(list[39], 0x100 + 39);
    EXPECT_EQ(list[62], 0x200 + 22);
}

// The walk reads only a sound packet that starts a PAT section at byte 5; whole PAT sections add what
// they name after it, in order. A flagged PAT packet still counts towards the budget.
TEST_F(Discovery, BelievesNoDamagedPat)
{
    using tsbuild::PatEntry;
    const std::vector<PatEntry> first = {{0x5C38, 0x01F0}};
    const std::vector<PatEntry> others = {{0, 0x0010}, {0x5C39, 0x01F1}, {0x5C38, 0x01F0}};
    Stream pointed;   // a PAT behind the end of another section
    {
        uint8_t p[tsbuild::packetSize];
        std::memset(p, 0xFF, sizeof p);
        tsbuild::putHeader(p, 0, true, 1, 0);
        p[4] = 2;   // pointer_field
        const tsbuild::Bytes pat = tsbuild::patSection(1, others);
        std::memcpy(p + 7, pat.data(), pat.size());
        pointed.packet(p);
    }
    tsbuild::Bytes badCrc = tsbuild::patSection(1, others);
    badCrc.back() ^= 1;
    std::vector<PatEntry> sixty;
    std::vector<int> sixtyPids;
    for (int k = 0; k < 60; k++) {
        sixty.push_back({k + 1, 0x0100 + k});
        sixtyPids.push_back(0x0100 + k);
    }
    const struct Case {
        const char* name;
        Stream stream;
        int seconds;
        std::vector<int> list;
    } cases[] = {
        {"a flagged PAT's entries", Stream(flagged(Stream().pat(1, {{0x5C38, 0x0108}}), 0, true)).pat(1, first), 1,
         {0x01F0}},
        {"a flagged PAT counts towards the budget", Stream(flagged(Stream().pat(1, others), 0, true)).pat(1, first), 0,
         {}},
        {"a PAT behind an adaptation field, after the walk's", patsBehindAnAdaptationField(Stream().pat(1, others)).pat(1, first),
         1, {0x01F0, 0x0010, 0x01F1}},
        {"a PAT behind a pointer_field of 2", Stream(pointed).pat(1, first), 1, {0x01F0, 0x0010, 0x01F1}},
        {"a PAT behind an adaptation field with a wrong CRC_32", patsBehindAnAdaptationField(Stream().section(0, badCrc)), 1,
         {}},
        {"a PAT of 60 entries over two packets", Stream().section(0, tsbuild::patSection(1, sixty)), 1, sixtyPids},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patPass(c.stream, c.seconds), c.list) << c.name;
}

TEST_F(Discovery, FileWithoutPatGivesAnEmptyList)
{
    Stream s;
    s.pmt(0x01F0, 1, 0x01FF, {}).payload(0x0111, 20);
    EXPECT_TRUE(patPass(s, 0).empty());
}

TEST_F(Discovery, KeepListHoldsPcrThenStreamsThenThePmtPids)
{
    Stream s;
    s.pmt(0x01F0, 0x5C38, 0x01FF, {{0x02, 0x0111, {}}, {0x0F, 0x0112, {0x52, 0x01, 0x10}}});
    s.pmt(0x01F1, 0x5C39, 0x0111, {{0x02, 0x0121, {}}, {0x0F, 0x01F0, {}}});
    s.pmt(0x01F2, 0x5C3A, 0x0131, {});   // not on the PMT PID list
    s.pat(1, {});

    const std::vector<int> keep = pmtPass(s, {0x01F0, 0x01F1}, 0);
    // The walk lists 0x0111 once though both PMTs name it; the PMT PIDs follow, 0x01F0 a second time.
    const std::vector<int> expected = {0x01FF, 0x0111, 0x0112, 0x0121, 0x01F0, 0x01F0, 0x01F1};
    EXPECT_EQ(keep, expected);
}

// Only a packet that starts a PMT section where the walk looks is walked; the rest of a PMT PID's packets
// are read as parts of whole sections, and nothing, walked or named, brings in the null PID.
TEST_F(Discovery, WalksOnlyPmtStartsAndNeverKeepsTheNullPid)
{
    using tsbuild::Bytes;
    const std::vector<tsbuild::Elementary> video = {{0x02, 0x0100, {}}, {0x0F, 0x0110, {}}};
    Stream dataOnly;   // a data service's PMT: no PCR, which a PCR_PID of 0x1FFF says
    dataOnly.pmt(0x1CF0, 0xFFF0, 0x1FFF, {{0x0D, 0x1CF1, {}}}).null(3).pat(1, {});
    Stream nullNamed;   // a PAT that names the null PID as a PMT PID
    nullNamed.pmt(0x01F0, 0x5C38, 0x01FF, firstStreams).null(3).pat(1, {});
    Stream continued;
    continued.section(0x01F0, pmtWhoseSecondPacketSpells(0x0121)).pat(1, {});
    const Bytes nit = tsbuild::nitSection(0x7FE0, "network", 0x7FE0, {{0x5C38, 0x01, "", "one"}});
    Stream network;
    network.section(0x0010, nit).pmt(0x01F0, 0x5C38, 0x01FF, firstStreams).pat(1, {});
    Stream adapted;   // a PMT behind an adaptation field
    {
        uint8_t p[tsbuild::packetSize];
        std::memset(p, 0xFF, sizeof p);
        tsbuild::putHeader(p, 0x01F0, true, 3, 0);
        p[4] = 7;   // adaptation_field_length: its flags, then stuffing
        p[5] = 0x00;
        p[12] = 0;  // pointer_field
        const Bytes pmt = tsbuild::pmtSection(0x4800, 0x01FF, video);
        std::memcpy(p + 13, pmt.data(), pmt.size());
        adapted.packet(p).pat(1, {});
    }
    Stream pointed;   // a PMT behind the end of another section
    {
        uint8_t p[tsbuild::packetSize];
        std::memset(p, 0xFF, sizeof p);
        tsbuild::putHeader(p, 0x01F0, true, 1, 0);
        p[4] = 3;   // pointer_field
        const Bytes pmt = tsbuild::pmtSection(0x4800, 0x01FF, video);
        std::memcpy(p + 8, pmt.data(), pmt.size());
        pointed.packet(p).pat(1, {});
    }
    const struct Case {
        const char* name;
        Stream stream;
        std::vector<int> pmtPids;
        std::vector<int> keep;
    } cases[] = {
        {"a data service without PCR", dataOnly, {0x1CF0}, {0x1CF1, 0x1CF0}},
        {"the null PID as a PMT PID", nullNamed, {0x01F0, 0x1FFF}, {0x01FF, 0x0111, 0x0112, 0x01F0}},
        {"a PMT's second packet spells a stream", continued, {0x01F0}, {0x01FF, 0x01F0, 0x0111, 0x0112}},
        {"a NIT spells a PCR_PID", network, {0x0010, 0x01F0}, {0x01FF, 0x0111, 0x0112, 0x0010, 0x01F0}},
        {"a PMT behind an adaptation field", adapted, {0x01F0}, {0x01F0, 0x01FF, 0x0100, 0x0110}},
        {"a PMT behind a pointer_field of 3", pointed, {0x01F0}, {0x01F0, 0x01FF, 0x0100, 0x0110}},
    };
    ASSERT_EQ(pcrPidSpelledBy(nit) >> 8, 0x10);   // the NIT would give a stream's PID, not the null PID
    for (const Case& c : cases)
        EXPECT_EQ(pmtPass(c.stream, c.pmtPids, 1), c.keep) << c.name;
}

// A flagged PMT packet names nothing, but its service is learnt: a packet of it came.
TEST_F(Discovery, WalksNoFlaggedPmtPacketButLearnsItsService)
{
    Stream s = flagged(Stream().pmt(0x01F0, 0x5C38, 0x01FF, {{0x02, 0x0121, {}}}), 0x01F0, true);
    s.pat(1, {});
    ASSERT_TRUE(s.write(dir.path("in.ts")));
    countedList::storage<countedList::pmtCapacity> pmt = {1, 0x01F0};
    countedList::storage<countedList::keepCapacity> keep;
    countedList::storage<countedList::pmtCapacity> learned;
    Input input;
    ASSERT_TRUE(input.open(dir.path("in.ts").c_str()));
    ASSERT_EQ(PMTanalysis(pmt, keep, input, 1, learned), PassResult::done);
    EXPECT_EQ(values(keep), std::vector<int>{0x01F0});
    EXPECT_EQ(values(learned), std::vector<int>{0x01F0});
}

TEST_F(Discovery, KeepListIsJustThePmtPidsWhenNoPmtComesBeforeTheBudgetEnds)
{
    Stream s;
    s.pat(1, {{0x5C38, 0x01F0}}).pmt(0x01F0, 0x5C38, 0x01FF, {{0x02, 0x0111, {}}});
    EXPECT_EQ(pmtPass(s, {0x01F0, 0x0010}, 0), (std::vector<int>{0x01F0, 0x0010}));
}

TEST_F(Discovery, Failures)
{
    countedList::storage<countedList::patCapacity> pat = {0};
    countedList::storage<countedList::pmtCapacity> pmt = {1, 0x01F0};
    countedList::storage<countedList::pmtCapacity> empty = {0};
    countedList::storage<countedList::keepCapacity> keep = {1, 77};
    Input missing;
    EXPECT_FALSE(missing.open(dir.path("missing.ts").c_str()));
    EXPECT_EQ(missing.error(), ENOENT);

    EXPECT_EQ(PATanalysis(pat, missing, 1), PassResult::inputNotOpenable);
    EXPECT_EQ(PMTanalysis(empty, keep, missing, 1), PassResult::pmtListEmpty);
    EXPECT_EQ(values(keep), std::vector<int>{77});   // untouched: the pass ends before it
    EXPECT_EQ(PMTanalysis(pmt, keep, missing, 1), PassResult::inputNotOpenable);
}

bool holds(const std::vector<int>& list, int value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// What the pass learns of s by walking each packet of a PMT PID that starts a PMT section at byte 5 as
// one section, as the decoder reads it: the PIDs but the null PID, and the PMT PIDs met (by any packet),
// each at its first appearance.
struct Walk {
    std::vector<int> pids, met;
};

Walk walk(const Stream& s, const std::vector<int>& pmtPids, int seconds)
{
    const Analysis analysis;
    Walk w;
    int pats = 0;
    const size_t length = static_cast<size_t>(s.packetLength());
    for (size_t at = 0; at + length <= s.bytes().size(); at += length) {
        uint8_t p[tsbuild::parityPacketSize] = {};
        std::memcpy(p, &s.bytes()[at], tsbuild::packetSize);
        packHead head;
        analysis.packetHeader(p, &head);
        if (head.pid == 0 && ++pats > 10 * std::max(seconds, 0))
            break;
        if (!holds(pmtPids, head.pid))
            continue;
        if (!holds(w.met, head.pid))
            w.met.push_back(head.pid);
        if (!head.unitStart || head.adaptationControl != 1 || p[4] != 0 || p[5] != 0x02)
            continue;
        for (int j = 1; j <= analysis.PMTinElementOfNum(p); j++) {
            ESrec element;
            analysis.PMTinElementOfIndex(p, j, &element);
            if (element.elementaryPid != 0x1FFF && !holds(w.pids, element.elementaryPid))
                w.pids.push_back(element.elementaryPid);
        }
    }
    return w;
}

// Streams of a real broadcaster's kind: video, audio, two caption and seven data streams, each of the
// latter with its component tag and data component, 207 bytes of section in all.
std::vector<tsbuild::Elementary> fullStreams(int first = 0x0130)
{
    using tsbuild::descriptor;
    std::vector<tsbuild::Elementary> streams = {{0x02, 0x0100, tsbuild::streamIdentifier(0x00)},
                                                {0x0F, 0x0110, tsbuild::streamIdentifier(0x10)}};
    for (int k = 0; k < 9; k++) {
        tsbuild::Bytes info = tsbuild::streamIdentifier(0x30 + k);
        tsbuild::Bytes body = {0x00, static_cast<uint8_t>(k < 2 ? 0x08 : 0x0C), 0x3D};
        body.resize(k < 2 ? 9 : 10, 0x00);
        const tsbuild::Bytes component = descriptor(0xFD, body);
        info.insert(info.end(), component.begin(), component.end());
        streams.push_back({k < 2 ? 0x06 : 0x0D, first + k, info});
    }
    return streams;
}

// The packets of a section on pid, one by one.
std::vector<tsbuild::Bytes> packetsOf(int pid, const tsbuild::Bytes& section)
{
    Stream s;
    s.section(pid, section);
    std::vector<tsbuild::Bytes> packets;
    for (size_t at = 0; at < s.bytes().size(); at += tsbuild::packetSize)
        packets.emplace_back(s.bytes().begin() + static_cast<long>(at), s.bytes().begin() + static_cast<long>(at + tsbuild::packetSize));
    return packets;
}

// PMT sections are also read whole, across their packets: what they name comes after the PMT PIDs,
// in the order in which the sections completed, each PID once and only if the walk did not list it.
TEST_F(Discovery, WholePmtSectionsAddWhatTheWalkMissed)
{
    using tsbuild::Bytes;
    const Bytes full = tsbuild::pmtSection(0x4800, 0x01FF, fullStreams());
    Bytes badCrc = full;
    badCrc.back() ^= 1;
    const std::vector<tsbuild::Elementary> past174 = {{0x02, 0x0100, Bytes(150, 0x00)}, {0x0F, 0x0110, {}}, {0x06, 0x0130, {}}};
    std::vector<tsbuild::Elementary> many;
    for (int k = 0; k < 150; k++)
        many.push_back({0x0D, 0x0300 + k, {}});
    const Bytes manySection = tsbuild::pmtSection(0x4800, 0x01FF, many);

    std::vector<int> fullNames = {0x01FF, 0x0100, 0x0110};
    for (int k = 0; k < 9; k++)
        fullNames.push_back(0x0130 + k);
    std::vector<int> manyNames = {0x01FF};
    for (int k = 0; k < 150; k++)
        manyNames.push_back(0x0300 + k);

    const auto twoPackets = [&](int packetLength) {
        Stream s(packetLength);
        s.section(0x01F0, full).section(0x01F1, tsbuild::pmtSection(0x4801, 0x02FF, fullStreams(0x0230)));
        s.pat(1, {});
        return s;
    };
    Stream adapted;
    {
        uint8_t p[tsbuild::packetSize];
        std::memset(p, 0xFF, sizeof p);
        tsbuild::putHeader(p, 0x01F0, true, 3, 0);
        p[4] = 7;        // adaptation_field_length: its flags, then stuffing
        p[5] = 0x00;
        const Bytes pmt = tsbuild::pmtSection(0x4800, 0x01FF, {{0x02, 0x0100, {}}, {0x0F, 0x0110, {}}});
        p[12] = 0;       // pointer_field
        std::memcpy(p + 13, pmt.data(), pmt.size());
        adapted.packet(p).pat(1, {});
    }
    Stream late;   // the section's second packet comes after the PAT that ends the pass
    {
        const std::vector<Bytes> packets = packetsOf(0x01F0, full);
        late.packet(packets[0].data()).pat(1, {}).packet(packets[1].data());
    }
    Stream network;
    network.section(0x0010, tsbuild::nitSection(0x7FE0, "network", 0x7FE0, {{0x4800, 0x01, "", "one"}}));
    network.section(0x0010, full).pat(1, {});
    Stream crowded;
    crowded.section(0x01F0, manySection).pat(1, {});
    Stream wrong;
    wrong.section(0x01F0, badCrc).pat(1, {});
    Stream longOne;
    longOne.pmt(0x01F0, 0x4800, 0x01FF, past174).pat(1, {});

    std::vector<int> bothNames = fullNames;
    for (int pid : {0x02FF, 0x0100, 0x0110})
        if (!holds(bothNames, pid))
            bothNames.push_back(pid);
    for (int k = 0; k < 9; k++)
        bothNames.push_back(0x0230 + k);

    const struct Case {
        const char* name;
        Stream stream;
        std::vector<int> pmtPids;
        int seconds;
        std::vector<int> named;   // by whole sections, in order
    } cases[] = {
        {"two PMTs of two packets", twoPackets(188), {0x01F0, 0x01F1, 0x0010}, 1, bothNames},
        {"two PMTs of two packets, 204-byte packets", twoPackets(204), {0x01F0, 0x01F1, 0x0010}, 1, bothNames},
        {"an element past byte 174", longOne, {0x01F0}, 1, {0x01FF, 0x0100, 0x0110, 0x0130}},
        {"a PMT packet with an adaptation field", adapted, {0x01F0}, 1, {0x01FF, 0x0100, 0x0110}},
        {"a wrong CRC_32: only the walk", wrong, {0x01F0}, 1, {}},
        {"the second packet after the PAT that ends the pass", late, {0x01F0}, 0, {}},
        {"a network information table on the network PID names nothing", network, {0x0010}, 1, fullNames},
        {"a PMT that fills the keep list", crowded, {0x01F0}, 1, manyNames},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.stream.write(dir.path("in.ts"))) << c.name;
        countedList::storage<countedList::pmtCapacity> pmt = {0}, learned = {0};
        for (int pid : c.pmtPids)
            countedList::append(pmt, countedList::pmtCapacity, pid);
        countedList::storage<countedList::keepCapacity> keep = {0};
        Input input;
        ASSERT_TRUE(input.open(dir.path("in.ts").c_str())) << c.name;
        ASSERT_EQ(PMTanalysis(pmt, keep, input, c.seconds, learned), PassResult::done) << c.name;

        const Walk w = walk(c.stream, c.pmtPids, c.seconds);
        std::vector<int> expected = w.pids;
        expected.insert(expected.end(), c.pmtPids.begin(), c.pmtPids.end());
        for (int pid : c.named)
            if (!holds(expected, pid))
                expected.push_back(pid);
        expected.resize(std::min<size_t>(expected.size(), countedList::keepCapacity));
        EXPECT_EQ(values(keep), expected) << c.name;
        EXPECT_EQ(values(learned), w.met) << c.name;
    }
}

} // namespace
