// Sections gathered from packets: which ones a PID's packets complete, and which of those count.
#include "section.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using tsbuild::Bytes;

// The sink the tests hand to a gatherer: it records what the gatherer lets through, in the order
// of completion, for comparison with the expected list. The first argument of take is not used, so
// sections of different PIDs land in the same list.
struct Taken : SectionSink {
    std::vector<Bytes> sections;
    // The bytes are copied because the tests compare them only after the pushes are over, when the
    // pointer need no longer be good.
    void take(int, const unsigned char* section, int size) override { sections.emplace_back(section, section + size); }
};

constexpr int pid = 0x01F0;

// The tests share these stores: each case builds a new gatherer on stores[0], whatever the case
// before left unfinished. The expected lists therefore hold only if a new gatherer starts with no
// section in progress and no remembered counter.
SectionStore stores[2];

// A section with a body of n bytes (0x30, 0x31, ...) and a valid CRC_32.
Bytes section(int n, int tableId = 0x02)
{
    Bytes body;
    // Each byte depends on its position, and the cast wraps: k = 207 gives 0xFF and k = 208 gives
    // 0x00. Long bodies thus hold 0xFF as ordinary data, not just as stuffing.
    for (int k = 0; k < n; k++)
        body.push_back(static_cast<uint8_t>(0x30 + k));
    return tsbuild::longSection(tableId, 0x5C38, 0, 0, 0, body, false);
}

// The bytes from index from up to, but not including, to. Both ends are clamped, so leaving out to
// means the rest, and a from past the end gives an empty result instead of an invalid range.
Bytes slice(const Bytes& b, size_t from, size_t to = SIZE_MAX)
{
    to = std::min(to, b.size());
    return Bytes(b.begin() + static_cast<long>(std::min(from, to)), b.begin() + static_cast<long>(to));
}

// The left operand is taken by value and extended, so a chain such as pointer(0) + small + other
// leaves the named sections unchanged for the expected lists.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 204-byte packet whose payload (after an adaptation field of adaptation bytes, when given: its flags,
// then stuffing) is payload, then 0xFF; its bytes 188 to 203 are filler, never payload.
struct Packet {
    // The cases fill these fields by position, as in {true, payload, -1, 0, pid, 3}, so the order
    // here is part of every row. A new field belongs at the end, with a default.
    bool unitStart;
    Bytes payload;
    int adaptation = -1;   // adaptation_field_length; -1: no adaptation field
    // Bit 0 says that there is payload, bit 1 that there is an adaptation field. An explicit 2
    // goes with an adaptation of 183 for a packet without payload; leaving 0 there gives 3, which
    // announces payload although no byte is left for it (4 + 1 + 183 = 188).
    int control = 0;       // adaptation_field_control, 0: from the above
    int onPid = pid;
    int counter = -1;      // continuity_counter; -1: the one after its PID's last packet with payload
    bool damaged = false;  // transport_error_indicator
    bool discontinuity = false;   // discontinuity_indicator, in an adaptation field of 1 byte or more
};

int controlOf(const Packet& p) { return p.control ? p.control : p.adaptation >= 0 ? 3 : 1; }

// Builds the packet with the counter given as argument; p.counter is not looked at here, since
// choosing between it and the running one is the work of pushAll.
Bytes packetOf(const Packet& p, int counter = 0)
{
    Bytes b(204, 0xFF);
    tsbuild::putHeader(b.data(), p.onPid, p.unitStart, controlOf(p), counter);
    if (p.damaged)
        b[1] |= 0x80;
    size_t at = 4;
    if (p.adaptation >= 0) {
        b[at] = static_cast<uint8_t>(p.adaptation);
        // The flags byte exists only when the length is at least 1. It is written even without a
        // flag to set, because the 0xFF fill would otherwise turn on every flag,
        // discontinuity_indicator included.
        if (p.adaptation > 0)
            b[at + 1] = p.discontinuity ? 0x80 : 0x00;
        // Skips the length byte and the field itself: an adaptation of 10 puts the payload at 15,
        // and one of 0 puts it at 5.
        at += 1 + static_cast<size_t>(p.adaptation);
    }
    // A payload that is too long is cut at 204, not at 188, so it runs on into the tail. With
    // pointer(0) + big, 184 bytes lie in the payload proper (the pointer_field and 183 of the
    // section) and 16 more in the tail. The gatherer must not read those, which is why the next
    // packet's slice starts again at 183.
    for (size_t k = 0; k < p.payload.size() && at + k < b.size(); k++)
        b[at + k] = p.payload[k];
    return b;
}

// Pushes the packets in order, each with its own continuity_counter or the next one of its PID.
void pushAll(SectionGatherer& gatherer, const std::vector<Packet>& packets)
{
    // The counter each PID's next packet gets by default; a PID seen for the first time starts at
    // 0.
    std::map<int, int> next;
    for (const Packet& p : packets) {
        const int counter = p.counter >= 0 ? p.counter : next[p.onPid];
        // Only packets with payload move the counter on, and it wraps from 15 to 0. An explicit
        // counter moves it too: after one given as 9, the next default is 10. A packet without
        // payload changes nothing here, even with a counter of its own.
        if (controlOf(p) & 1)
            next[p.onPid] = (counter + 1) & 0x0F;
        // The packet is a temporary that is gone after this statement, so the gatherer has to copy
        // whatever it needs for a section that continues.
        gatherer.push(packetOf(p, counter).data());
    }
}

// The pointer_field that opens the payload of a unit start: n bytes still belong to the section in
// progress, and the new section begins after them.
Bytes pointer(int n) { return Bytes{static_cast<uint8_t>(n)}; }

TEST(SectionGatherer, JoinsAndChecksSections)
{
    // A section is 12 bytes longer than its body: 8 of header and 4 of CRC_32. So big is 312
    // bytes, split 183 + 129 over two packets, and huge is 512, split 183 + 184 + 145 over three.
    // The first packet holds 183 because the pointer_field takes one of its 184 payload bytes.
    // Changing these lengths means changing the slice positions in the cases.
    const Bytes small = section(20), other = section(7, 0x00), big = section(300), huge = section(500), tiny = section(0);
    // 354 + 12 = 366 bytes, twice 183, as both of its packets carry a pointer_field.
    const Bytes fillsTwo = section(354);   // its second packet's payload, after the pointer_field, exactly
    Bytes notCurrent = section(20);
    notCurrent[5] &= 0xFE;
    Bytes badCrc = section(20);
    // One flipped bit in the last byte is enough to make the CRC_32 wrong.
    badCrc.back() ^= 0x01;
    Bytes noSyntax = section(20);
    noSyntax[1] &= 0x7F;
    const Bytes shortOne = {0x70, 0x70, 0x05, 1, 2, 3, 4, 5};   // section_length 5: a TDT's
    Bytes tooLong = section(20);
    // With the 3 bytes up to and including the length, this announces 1025 bytes, one more than
    // the 1024 allowed outside the EIT's PID.
    tooLong[1] = 0xB3, tooLong[2] = 0xFE;   // section_length 1022
    // 2012 bytes in eleven packets: 183 in the first, 184 in each of the next nine (up to 1839),
    // and 173 in the last.
    const Bytes eit = section(2000, 0x4E);
    const Bytes middle = slice(huge, 183, 367);   // the second of huge's three packets
    const struct Case {
        const char* name;
        std::vector<Packet> packets;
        // The sections expected, whole and in the order they are completed, which need not be the
        // order they were started in.
        std::vector<Bytes> taken;
    } cases[] = {
        {"one section", {{true, pointer(0) + small}}, {small}},
        {"back to back, then stuffing", {{true, pointer(0) + small + other + Bytes{0xFF} + tiny}}, {small, other}},
        {"over two packets", {{true, pointer(0) + big}, {false, slice(big, 183)}}, {big}},
        {"a packet without payload in between",
         {{true, pointer(0) + big}, {false, {}, 183, 2}, {false, slice(big, 183)}}, {big}},
        {"an adaptation field leaves no payload byte: even a start is ignored",
         {{true, pointer(0) + big}, {true, pointer(0) + small, 183}, {false, slice(big, 183)}}, {big}},
        {"adaptation field then payload", {{true, pointer(0) + small, 10}}, {small}},
        {"a payload ends in the 204-byte packet's tail", {{true, pointer(0) + big}, {false, slice(big, 183), 63}}, {}},
        {"the first repeat of a packet is passed over",
         {{true, pointer(0) + huge}, {false, middle, -1, 0, pid, 1}, {false, middle, -1, 0, pid, 1}, {false, slice(huge, 367)}},
         {huge}},
        {"a second repeat is a gap: the section is dropped",
         {{true, pointer(0) + huge}, {false, middle, -1, 0, pid, 1}, {false, middle, -1, 0, pid, 1},
          {false, middle, -1, 0, pid, 1}, {false, slice(huge, 367)}},
         {}},
        {"a lost packet drops the section in progress; the next start counts",
         {{true, pointer(0) + huge}, {false, slice(huge, 367), -1, 0, pid, 2}, {true, pointer(0) + small}}, {small}},
        {"a lost packet, then a start whose pointer's bytes would finish the section",
         {{true, pointer(0) + big}, {true, pointer(static_cast<int>(big.size() - 183)) + slice(big, 183) + small, -1, 0, pid, 5}},
         {small}},
        {"a flagged packet is not read", {{true, pointer(0) + small, -1, 0, pid, -1, true}}, {}},
        {"a flagged packet ends the section in progress",
         {{true, pointer(0) + huge}, {false, middle, -1, 0, pid, -1, true}, {false, slice(huge, 367)}}, {}},
        {"a flagged packet moves no counter: the next is judged against the last sound one",
         {{true, pointer(0) + small, -1, 0, pid, 3}, {true, pointer(0) + tiny, -1, 0, pid, 4, true},
          {true, pointer(0) + other, -1, 0, pid, 4}},
         {small, other}},
        {"so a copy of that one is its first repeat, passed over",
         {{true, pointer(0) + small, -1, 0, pid, 3}, {true, pointer(0) + tiny, -1, 0, pid, 4, true},
          {true, pointer(0) + other, -1, 0, pid, 3}},
         {small}},
        {"a discontinuity_indicator takes a new counter as it comes",
         {{true, pointer(0) + huge}, {false, slice(huge, 183, 365), 1, 0, pid, 9, false, true}, {false, slice(huge, 365)}},
         {huge}},
        {"an adaptation field without discontinuity_indicator does not",
         {{true, pointer(0) + huge}, {false, slice(huge, 183, 365), 1, 0, pid, 9}, {false, slice(huge, 365)}}, {}},
        {"a packet without payload neither counts nor moves the counter",
         {{true, pointer(0) + huge}, {false, {}, 183, 2, pid, 7}, {false, middle}, {false, {}, 183, 2, pid, 9},
          {false, slice(huge, 367)}},
         {huge}},
        {"but one with discontinuity_indicator sets the counter that the next follows",
         {{true, pointer(0) + huge}, {false, {}, 183, 2, pid, 7, false, true}, {false, middle, -1, 0, pid, 8},
          {false, slice(huge, 367), -1, 0, pid, 9}},
         {huge}},
        {"and a packet that follows the old counter instead is a gap",
         {{true, pointer(0) + huge}, {false, {}, 183, 2, pid, 7, false, true}, {false, middle}, {false, slice(huge, 367)}},
         {}},
        {"each PID has its own counter",
         {{true, pointer(0) + huge, -1, 0, pid, 6}, {true, pointer(0) + small, -1, 0, 0x01F1, 6}, {false, middle, -1, 0, pid, 7},
          {false, slice(huge, 367), -1, 0, pid, 8}},
         {small, huge}},
        {"a continuation without a start is ignored", {{false, small}}, {}},
        {"the pointer's bytes end the section in progress, then a new one",
         {{true, pointer(0) + big}, {true, pointer(static_cast<int>(big.size() - 183)) + slice(big, 183) + small}},
         {big, small}},
        {"the pointer's bytes leave a section unfinished: dropped",
         {{true, pointer(0) + big}, {true, pointer(10) + slice(big, 183, 193) + small}, {false, slice(big, 193)}},
         {small}},
        {"what follows a completed section in a continuation is ignored",
         {{true, pointer(0) + big}, {false, slice(big, 183) + small}}, {big}},
        {"a pointer past the payload gives it all to the section in progress",
         {{true, pointer(0) + fillsTwo}, {true, pointer(200) + slice(fillsTwo, 183)}}, {fillsTwo}},
        {"a pointer past the payload that does not finish it: dropped, and no new section",
         {{true, pointer(0) + huge}, {true, pointer(200) + slice(huge, 183)}, {false, slice(huge, 366)}}, {}},
        {"a section whose header spans packets",
         {{true, pointer(181) + Bytes(181, 0x11) + slice(small, 0, 2)}, {false, slice(small, 2)}}, {small}},
        {"not current, a bad CRC_32, no syntax indicator, a short section: skipped, the next taken",
         {{true, pointer(0) + notCurrent + badCrc + noSyntax + shortOne + small}}, {small}},
        {"a section_length over 1021 is dropped with what follows", {{true, pointer(0) + tooLong + small}}, {}},
        {"the EIT's PID takes sections up to 4096 bytes",
         {{true, pointer(0) + eit, -1, 0, 0x0012}, {false, slice(eit, 183), -1, 0, 0x0012},
          {false, slice(eit, 367), -1, 0, 0x0012}, {false, slice(eit, 551), -1, 0, 0x0012},
          {false, slice(eit, 735), -1, 0, 0x0012}, {false, slice(eit, 919), -1, 0, 0x0012},
          {false, slice(eit, 1103), -1, 0, 0x0012}, {false, slice(eit, 1287), -1, 0, 0x0012},
          {false, slice(eit, 1471), -1, 0, 0x0012}, {false, slice(eit, 1655), -1, 0, 0x0012},
          {false, slice(eit, 1839), -1, 0, 0x0012}},
         {eit}},
        {"another PID takes no section over 1024 bytes", {{true, pointer(0) + eit}, {false, slice(eit, 183)}}, {}},
    };
    for (const Case& c : cases) {
        Taken taken;
        // A new gatherer and sink for each case, so that counters and sections start afresh.
        SectionGatherer gatherer(stores[0], taken);
        pushAll(gatherer, c.packets);
        EXPECT_EQ(taken.sections, c.taken) << c.name;
    }
}

TEST(SectionGatherer, KeepsEachPidApart)
{
    const Bytes a = section(300), b = section(250);
    Taken taken;
    SectionGatherer gatherer(stores[0], taken);
    // The packets of the two PIDs alternate, and pushAll counts 0, 1 on each. A gatherer with a
    // single buffer or counter for all PIDs would mix the sections or see gaps; here a is
    // completed by the third packet and b by the fourth.
    pushAll(gatherer, {Packet{true, pointer(0) + a}, Packet{true, pointer(0) + b, -1, 0, 0x01F1},
                       Packet{false, slice(a, 183)}, Packet{false, slice(b, 183), -1, 0, 0x01F1}});
    EXPECT_EQ(taken.sections, (std::vector<Bytes>{a, b}));
}

// Two gatherers on the same PID, each with its store, as two passes have: neither sees the other's bytes,
// and reset forgets what is in progress.
TEST(SectionGatherer, KeepsEachStoreApart)
{
    const Bytes a = section(300), b = section(250);
    Taken takenA, takenB;
    SectionGatherer first(stores[0], takenA), second(stores[1], takenB);
    // Pushed one by one with explicit counters, since the calls on the two gatherers have to
    // interleave.
    first.push(packetOf({true, pointer(0) + a}, 0).data());
    second.push(packetOf({true, pointer(0) + b}, 0).data());
    first.push(packetOf({false, slice(a, 183)}, 1).data());
    // Comes between the two halves of b, so the continuation that follows has no section to
    // finish. The first gatherer has completed a by then, and takenA shows that its bytes were not
    // mixed with those of b.
    second.reset();
    second.push(packetOf({false, slice(b, 183)}, 1).data());
    EXPECT_EQ(takenA.sections, (std::vector<Bytes>{a}));
    EXPECT_TRUE(takenB.sections.empty());
}

// TDT and TOT count only on the PID their user opts in for, and then by their own rules: no CRC_32 in a
// TDT, and a TOT's byte 5 is its hour (22, an even number, where a long section has current_next_indicator).
TEST(SectionGatherer, TakesTimeSectionsOnlyWhenAskedTo)
{
    constexpr int time = 0x0014;
    const Bytes tdt = tsbuild::tdtSection({2012, 2, 29, 22, 59, 58});
    const Bytes tot = tsbuild::totSection({2012, 2, 29, 22, 0, 0}, tsbuild::japanTimeOffset());
    Bytes badTot = tot;
    badTot.back() ^= 0x01;
    Bytes longTdt = tdt + Bytes{0};
    // The added byte and the new length agree, so the section is complete as it stands and is
    // refused for its length alone, a TDT's being 5.
    longTdt[2] = 6;
    Bytes notCurrent = section(20);
    notCurrent[5] &= 0xFE;
    const struct Case {
        const char* name;
        int optedIn;   // the PID given to takeTimeSections; -1: none
        int onPid;
        Bytes section;
        bool taken;
    } cases[] = {
        {"a TDT", time, time, tdt, true},
        {"a TOT", time, time, tot, true},
        {"a TOT with a wrong CRC_32", time, time, badTot, false},
        {"a TDT of section_length 6", time, time, longTdt, false},
        {"a TDT, not opted in", -1, time, tdt, false},
        {"a TOT, not opted in", -1, time, tot, false},
        {"a TOT on another PID", time, pid, tot, false},
        {"a long section on the time PID keeps its rules", time, time, section(20), true},
        {"and is skipped when not current", time, time, notCurrent, false},
    };
    for (const Case& c : cases) {
        Taken taken;
        SectionGatherer gatherer(stores[0], taken);
        // The opt-in has to come before the push, as the section is judged when its packet
        // arrives.
        if (c.optedIn >= 0)
            gatherer.takeTimeSections(c.optedIn);
        // Every section here fits in one packet, so a single push with the default counter 0
        // decides the case.
        gatherer.push(packetOf({true, pointer(0) + c.section, -1, 0, c.onPid}).data());
        // Only one section was pushed, so the count alone tells whether it was taken.
        EXPECT_EQ(taken.sections.size(), c.taken ? 1u : 0u) << c.name;
    }
}

} // namespace
