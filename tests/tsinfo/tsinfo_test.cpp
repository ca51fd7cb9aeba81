#include "generator.h"
#include "json.h"
#include "names.h"
#include "print.h"
#include "scan.h"
#include "svg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tsbuild;

namespace {

std::unique_ptr<tsinfo::Report> scanned(const Bytes& data)
{
    auto r = std::make_unique<tsinfo::Report>();
    tsinfo::scan(data.data(), data.size(), r.get());
    return r;
}

Bytes junk(size_t n) { return Bytes(n, 0x11); }

// The first n bytes of a packet, cut short: the sync byte, then junk. A packet is framed when the sync byte
// that follows it confirms its length, so a packet followed by anything else is not one.
Bytes cutShort(size_t n)
{
    Bytes b = junk(n);
    b[0] = syncByte;
    return b;
}

// What print writes for the file x.ts.
std::string printed(const tsinfo::Report& r, bool brief)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    tsinfo::print(out, "x.ts", r, brief);
    std::fclose(out);
    const std::string s(text, size);
    std::free(text);
    return s;
}

using Json = nlohmann::ordered_json;

// What printJson writes for the file name, read back.
Json jsonOf(const tsinfo::Report& r, const char* name = "x.ts")
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    tsinfo::printJson(out, name, r);
    std::fclose(out);
    const std::string s(text, size);
    std::free(text);
    EXPECT_EQ(s.find('\n'), s.size() - 1) << "one line: " << s;
    return Json::parse(s);
}

// The keys of a JSON object, in their order.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// The section with its CRC_32 made right again after an edit.
Bytes withCrc(Bytes s)
{
    const uint32_t crc = crc32(s.data(), s.size() - 4);
    for (int k = 0; k < 4; k++)
        s[s.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return s;
}

}

TEST(Scan, FramingOfCleanJunkedCutAndBrokenStreams)
{
    struct Case {
        const char* name;
        Bytes data;
        int packetLength;
        uint64_t packets, leading, trailing, lost;
    } cases[] = {
        {"188-byte packets", Stream().null(10).bytes(), 188, 10, 0, 0, 0},
        {"204-byte packets", Stream(204).null(10).bytes(), 204, 10, 0, 0, 0},
        {"a single packet", Stream().null().bytes(), 188, 1, 0, 0, 0},
        {"junk ahead, a cut-off tail", Stream().raw(junk(700)).null(6).raw(Bytes(100, 0x47)).bytes(), 188, 6, 700, 100, 0},
        {"a stray 0x47 in the junk", Stream().raw({0x47, 0, 0, 0, 0, 0}).null(5).bytes(), 188, 5, 6, 0, 0},
        {"sync lost in the middle", Stream().null(5).raw(cutShort(33)).null(5).bytes(), 188, 10, 0, 0, 33},
        {"a packet followed by junk is none", Stream().null(5).raw(junk(33)).null(5).bytes(), 188, 9, 0, 0, 188 + 33},
        {"sync lost near a cut-off end", Stream().null(5).raw(cutShort(33)).null(2).raw(cutShort(50)).bytes(), 188, 7,
         0, 50, 33},
        {"no packets at all", junk(1000), 0, 0, 1000, 0, 0},
        {"an empty file", {}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = scanned(c.data);
        EXPECT_EQ(r->size, c.data.size()) << c.name;
        EXPECT_EQ(r->packetLength, c.packetLength) << c.name;
        EXPECT_EQ(r->packets, c.packets) << c.name;
        EXPECT_EQ(r->leading, c.leading) << c.name;
        EXPECT_EQ(r->trailing, c.trailing) << c.name;
        EXPECT_EQ(r->lost, c.lost) << c.name;
    }
}

// 204-byte packets whose 16 tail bytes hold any byte: one opening with 0x47 cuts no packet short, the last
// one's neither (the end of the file confirms it), the first packet's neither (the next packet's sync byte
// at 408 does), as pidsift frames them.
TEST(Scan, TailsThatOpenWithASyncByteAreFramedAsPidsiftFramesThem)
{
    Stream s(204);
    s.randomTails(7).pat(1, {{0x0400, 0x01F0}}).payload(0x0111, 1999);
    Bytes tails = s.bytes();
    ASSERT_EQ(tails.size(), 2000u * 204);
    std::fill(tails.end() - 16, tails.end() - 15, syncByte);   // the last tail
    int syncTails = 0;
    for (size_t at = 188; at < tails.size(); at += 204)
        syncTails += tails[at] == syncByte;
    ASSERT_GT(syncTails, 3) << "tails opening with a sync byte";
    ASSERT_NE(tails[188], syncByte);
    Bytes firstTail = tails;
    firstTail[188] = syncByte;
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"any tails", tails}, {"the first tail opening with 0x47", firstTail}};
    for (const Case& c : cases) {
        const auto r = scanned(c.data);
        EXPECT_EQ(r->packetLength, 204) << c.name;
        EXPECT_EQ(r->packets, 2000u) << c.name;
        EXPECT_EQ(r->leading + r->trailing, 0u) << c.name;
        EXPECT_EQ(r->lost, 0u) << c.name;
        EXPECT_EQ(tsinfo::total(r->drops), 0u) << c.name;
    }
}

TEST(Scan, CountsPidsNamesTheirContentAndSpansTheBroadcastTime)
{
    Stream s;
    s.tdt({2012, 2, 29, 23, 59, 58})
        .pat(1, {{0, 0x0010}, {0x0400, 0x01F0}, {0x0401, 0x01F1}})
        .pmt(0x01F0, 0x0400, 0x01FF, {{0x02, 0x0111, streamIdentifier(0)}, {0x0F, 0x0112, {}}})
        .pmt(0x01F1, 0x0401, 0x01FF, {{0x1B, 0x0211, {}}, {0x7E, 0x0212, {}}})
        .payload(0x0111, 3)
        .null(2)
        .tot({2012, 3, 1, 0, 0, 3});
    const auto r = scanned(s.bytes());
    EXPECT_EQ(r->packets, 10u);
    EXPECT_EQ(r->perPid[0x0000], 1u);
    EXPECT_EQ(r->perPid[0x0111], 3u);
    EXPECT_EQ(r->perPid[0x0014], 2u);
    EXPECT_EQ(r->perPid[0x1FFF], 2u);
    EXPECT_EQ(r->content[0x01F0], "PMT of service 0x0400");
    EXPECT_EQ(r->content[0x0111], "MPEG-2 video of service 0x0400");
    EXPECT_EQ(r->content[0x0211], "H.264 video of service 0x0401");
    EXPECT_EQ(r->content[0x0212], "stream type 0x7E of service 0x0401");
    EXPECT_EQ(r->content[0x01FF], "PCR of services 0x0400, 0x0401");
    EXPECT_EQ(r->tdt, 1);
    EXPECT_EQ(r->tot, 1);

    const std::string text = printed(*r, false);
    EXPECT_NE(text.find("2012-02-29 23:59:58 to 2012-03-01 00:00:03, 5 s (from 1 TOT and 1 TDT)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  0x0111           3   30.0%       0       0         0  MPEG-2 video of service 0x0400\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  total           10  100.0%       0       0         0\n"), std::string::npos) << text;
}

TEST(Scan, PresentEventsOfEachServiceOfAProgrammeSchedule)
{
    tsgen::Options o;
    o.slots = 12 * tsgen::slotsPerSecond;
    o.programmes = {4, 3, 2};
    const auto r = scanned(tsgen::generate(o));
    ASSERT_EQ(r->present.size(), 3u);
    const tsinfo::Presents& first = r->present[0];
    EXPECT_EQ(first.serviceId, 0x0400);
    EXPECT_EQ(first.count, 4);
    std::vector<int> ids;
    for (const tsinfo::Event& e : first.first)
        ids.push_back(e.eventId);
    EXPECT_EQ(ids, (std::vector<int>{0x2001, 0x2002, 0x2003, 0x2004}));
    EXPECT_EQ(first.last.duration, -1);

    const std::string text = printed(*r, false);
    for (const char* line : {"  services 0x0400 \"Ｔｅｖｒａ　テレビ　１\"\n"
                             "           0x0401 \"Ｔｅｖｒａ　テレビ　２\"\n"
                             "           0x0402 \"Ｔｅｖｒａ　テレビ　３\"\n"
                             "           0x0580 \"Ｔｅｖｒａ　ワンセグ\"\n",
                             "  present  service 0x0400  0x2001 2024-04-01 21:00:00 +00:00:04 \"Ｐｒｏｇｒａｍｍｅ　１\"\n"
                             "                           0x2002 2024-04-01 21:00:04 +00:00:03 \"Ｐｒｏｇｒａｍｍｅ　２\"\n",
                             "                           0x2004 2024-04-01 21:00:09 +--:--:-- \"Ｃｌｏｓｅ\"\n"
                             "           service 0x0401  0x1002 2024-04-01 21:00:00 +01:00:00 \"ドラマ\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << text;
    const std::string brief = printed(*r, true);
    EXPECT_NE(brief.find("\n    present 0x0400:0x2001 \"Ｐｒｏｇｒａｍｍｅ　１\"..0x2004 \"Ｃｌｏｓｅ\"(4) "
                         "0x0401:0x1002 \"ドラマ\" 0x0402:0x1004 \"ドキュメンタリー\"\n"),
              std::string::npos)
        << brief;
}

TEST(Scan, PresentEventsComeOnlyFromCheckedCurrentPresentSections)
{
    const Event news{0x0101, {2012, 2, 29, 23, 30, 0}, 1800, "News", "Today"};
    const Bytes present = eitSection(0x0400, 1, 1, 0, news);
    Bytes notCurrent = present;
    notCurrent[5] &= 0xFE;
    Bytes otherStream = present;
    otherStream[0] = 0x4F;
    Bytes badCrc = present;
    badCrc[15] ^= 1;   // the event_id, behind the CRC_32's back
    struct Case {
        const char* name;
        int pid;
        Bytes section;
        size_t services;
    } cases[] = {
        {"a present section", pid::eit, present, 1},
        {"a following section", pid::eit, eitSection(0x0400, 1, 1, 1, news), 0},
        {"a wrong CRC_32", pid::eit, badCrc, 0},
        {"not yet current", pid::eit, withCrc(notCurrent), 0},
        {"of another transport stream", pid::eit, withCrc(otherStream), 0},
        {"on another PID", 0x0013, present, 0},
        {"with no event", pid::eit, eitEmptySection(0x0400, 1, 1, 0), 0},
        {"over several packets", pid::eit, eitSection(0x0400, 1, 1, 0, {1, {2012, 1, 1, 0, 0, 0}, 60, "News", std::string(600, 'x')}), 1},
    };
    for (const Case& c : cases) {
        Stream s;
        s.section(c.pid, c.section);
        EXPECT_EQ(scanned(s.bytes())->present.size(), c.services) << c.name;
    }
}

// A new start, duration or name of the event on the air (a live programme extended) makes no new present event:
// only another event_id does.
TEST(Scan, APresentEventIsNewOnlyWithAnotherEventId)
{
    const Event news{0x0101, {2012, 2, 29, 23, 30, 0}, 1800, "News", "Today"};
    Event extended = news, renamed = news, next = news;
    extended.durationSeconds = 2400;
    extended.start.minute = 31;
    renamed.name = "News extra";
    next.eventId = 0x0102;
    Stream s;
    for (const Event& e : {news, extended, renamed, next, next})
        s.section(pid::eit, eitSection(0x0400, 1, 1, 0, e));
    const auto r = scanned(s.bytes());
    ASSERT_EQ(r->present.size(), 1u);
    const tsinfo::Presents& p = r->present[0];
    EXPECT_EQ(p.count, 2);
    ASSERT_EQ(p.first.size(), 2u);
    EXPECT_EQ(p.first[0].eventId, 0x0101);
    EXPECT_EQ(p.first[0].duration, 1800) << "as it came on the air";
    EXPECT_EQ(p.first[1].eventId, 0x0102);
}

TEST(Print, PresentEventsShowTheFirstFewHowManyMoreAndTheLast)
{
    const DateTime start{2012, 2, 29, 23, 58, 0};
    Stream s;
    for (int k = 0; k < 7; k++) {
        const std::string name = k < 6 ? "Programme " + std::to_string(k + 1) : "ニュース";
        const Bytes section = eitSection(0x0400, 1, 1, 0, {0x2001 + k, addSeconds(start, 60 * k), 60, name, ""});
        s.section(pid::eit, section).section(pid::eit, section);
    }
    const auto r = scanned(s.bytes());
    ASSERT_EQ(r->present.size(), 1u);
    EXPECT_EQ(r->present[0].count, 7) << "a section sent again is the same event";
    const std::string text = printed(*r, false);
    EXPECT_NE(text.find("                           0x2004 2012-03-01 00:01:00 +00:01:00 \"Ｐｒｏｇｒａｍｍｅ　４\"\n"
                        "                           (2 more)\n"
                        "                           0x2007 2012-03-01 00:04:00 +00:01:00 \"ニュース\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(printed(*r, true).find("\n    present 0x0400:0x2001 \"Ｐｒｏｇｒａｍｍｅ　１\"..0x2007 \"ニュース\"(7)\n"),
              std::string::npos);
}

TEST(Scan, TimePacketsThatAreNoTdtOrTotAreNotCounted)
{
    Bytes stuffing = tdtSection({2012, 1, 1, 0, 0, 0});
    stuffing[0] = table::stuffing;
    Bytes shortTot = totSection({2012, 1, 1, 0, 0, 0}, {});
    shortTot[2] = 8;   // section_length below a TOT's least
    Stream s;
    s.section(pid::time, stuffing).section(pid::time, shortTot);
    const auto r = scanned(s.bytes());
    EXPECT_EQ(r->perPid[pid::time], 2u);
    EXPECT_EQ(r->tdt + r->tot, 0);
}

namespace {

using Packets = std::vector<Bytes>;

Packets packetsOf(const Bytes& data, int length)
{
    Packets packets;
    for (size_t at = 0; at + length <= data.size(); at += length)
        packets.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
    return packets;
}

Bytes joined(const Packets& packets)
{
    Bytes data;
    for (const Bytes& p : packets)
        data.insert(data.end(), p.begin(), p.end());
    return data;
}

// The index of the packet that is the nth (from 0) with payload on pid.
size_t nth(const Packets& packets, int pid, int n)
{
    for (size_t i = 0; i < packets.size(); i++)
        if ((packets[i][1] << 8 | packets[i][2]) % 0x2000 == pid && (packets[i][3] & 0x10) && n-- == 0)
            return i;
    return packets.size();
}

constexpr int video = 0x0111, audio = 0x0112;

// A packet with payload of pid in slot: its number among them, by the packets tsgen sends in each slot.
int middleOf(int pid, int slot)
{
    const std::map<int, int> perSlot = {{video, 800}, {audio, 16}, {0x0212, 12}, {0x0181, 20}};
    return perSlot.at(pid) * slot + 5;
}

// Removes pid's packets with payload from the nth on, count of them.
void remove(Packets& p, int pid, int n, int count)
{
    while (count-- > 0)
        p.erase(p.begin() + long(nth(p, pid, n)));
}
void removeOne(Packets& p) { remove(p, video, 10, 1); }
void repeat(Packets& p, size_t at, int times) { p.insert(p.begin() + long(at) + 1, size_t(times), p[at]); }

// A video packet of an adaptation field alone, with its discontinuity_indicator set or not.
Bytes adaptationOnly(int continuity, bool discontinuity)
{
    Bytes p(packetSize, 0xFF);
    putHeader(p.data(), video, false, 2, continuity);
    p[4] = 183;
    p[5] = discontinuity ? 0x80 : 0;
    return p;
}

// The line of the drop check that -b prints.
std::string dropLine(const tsinfo::Report& r)
{
    const std::string brief = printed(r, true);
    const size_t at = brief.find("\n    drops");
    return at == std::string::npos ? brief : brief.substr(at + 1, brief.find('\n', at + 1) - at - 1);
}

}

// tsgen's recording with the damage a weak reception does, counted as a recorder counts it.
TEST(DropCheck, CountsDiscontinuitiesDamagedAndScrambledPacketsPerPid)
{
    struct Case {
        const char* name;
        int packetLength;
        void (*damage)(Packets&);
        const char* line;
    };
    const Case cases[] = {
        {"as generated", 188, [](Packets&) {}, "    drops 0, errors 0, scrambled 0"},
        {"a packet removed", 188, removeOne, "    drops 1 (0x0111: 1), errors 0, scrambled 0"},
        {"three removed in a row count one drop", 188, [](Packets& p) { remove(p, video, 10, 3); },
         "    drops 1 (0x0111: 1), errors 0, scrambled 0"},
        {"removed on two PIDs", 188,
         [](Packets& p) {
             remove(p, video, 700, 1);
             remove(p, audio, 3, 1);
             removeOne(p);
         },
         "    drops 3 (0x0111: 2, 0x0112: 1), errors 0, scrambled 0"},
        {"a duplicate is allowed", 188, [](Packets& p) { repeat(p, nth(p, video, 10), 1); }, "    drops 0, errors 0, scrambled 0"},
        {"a second duplicate is not", 188, [](Packets& p) { repeat(p, nth(p, video, 10), 2); },
         "    drops 1 (0x0111: 1), errors 0, scrambled 0"},
        {"adaptation-only packets between, any counter", 188,
         [](Packets& p) { p.insert(p.begin() + long(nth(p, video, 10)), 2, adaptationOnly(9, false)); },
         "    drops 0, errors 0, scrambled 0"},
        {"a discontinuity_indicator after a gap", 188,
         [](Packets& p) {
             remove(p, video, 10, 3);
             Bytes& next = p[nth(p, video, 10)];
             next[3] |= 0x30;   // adaptation field and payload
             next[4] = 1;
             next[5] = 0x80;
         },
         "    drops 0, errors 0, scrambled 0"},
        {"an adaptation-only discontinuity_indicator sets the counter that the next packet follows", 188,
         [](Packets& p) {
             remove(p, video, 10, 3);
             const size_t next = nth(p, video, 10);
             p.insert(p.begin() + long(next), adaptationOnly((p[next][3] - 1) & 0x0F, true));
         },
         "    drops 0, errors 0, scrambled 0"},
        {"and a packet that does not follow it is a drop", 188,
         [](Packets& p) {
             const size_t next = nth(p, video, 10);
             p.insert(p.begin() + long(next), adaptationOnly((p[next][3] + 5) & 0x0F, true));
         },
         "    drops 1 (0x0111: 1), errors 0, scrambled 0"},
        {"null packets never count", 188,
         [](Packets& p) {
             for (size_t i = 0; i < p.size(); i++)
                 if ((p[i][1] << 8 | p[i][2]) % 0x2000 == pid::null)
                     p[i][3] = static_cast<uint8_t>((p[i][3] & 0xF0) | (i * 7 % 16));
         },
         "    drops 0, errors 0, scrambled 0"},
        {"a damaged packet is an error, and lost data for its PID", 188,
         [](Packets& p) {
             Bytes& damaged = p[nth(p, video, 10)];
             damaged[1] |= 0x80;
             damaged[3] |= 0x80;   // the scrambling bits of a damaged packet are not believed
         },
         "    drops 1 (0x0111: 1), errors 1 (0x0111: 1), scrambled 0"},
        {"a damaged packet between a packet and its copy: the copy is its first repeat", 188,
         [](Packets& p) {
             const size_t at = nth(p, video, 10);
             Bytes damaged = p[at];
             damaged[1] |= 0x80;
             damaged[3] = static_cast<uint8_t>((damaged[3] & 0xF0) | ((damaged[3] + 1) & 0x0F));
             const Bytes copy = p[at];
             p.insert(p.begin() + long(at) + 1, {damaged, copy});
         },
         "    drops 0, errors 1 (0x0111: 1), scrambled 0"},
        {"scrambled packets", 188,
         [](Packets& p) {
             for (int k = 10; k < 13; k++)
                 p[nth(p, video, k)][3] |= 0x80;
         },
         "    drops 0, errors 0, scrambled 3 (0x0111: 3)"},
        {"204-byte packets, one removed", 204, removeOne, "    drops 1 (0x0111: 1), errors 0, scrambled 0"},
    };
    for (const Case& c : cases) {
        tsgen::Options o;
        o.slots = 2;
        o.packetLength = c.packetLength;
        Packets packets = packetsOf(tsgen::generate(o), c.packetLength);
        c.damage(packets);
        EXPECT_EQ(dropLine(*scanned(joined(packets))), c.line) << c.name;
    }
}

// transport_scrambling_control 10 and 11 are the even and the odd key; 01 is reserved. A packet without
// payload carries nothing scrambled, and the bits of a damaged one are not believed.
TEST(DropCheck, ScrambledIsASoundPayloadUnderTheEvenOrOddKey)
{
    struct Case {
        int control;
        bool payload, flagged, scrambled;
    };
    const Case cases[] = {
        {0, true, false, false},  {0, false, false, false}, {0, true, true, false},  {0, false, true, false},
        {1, true, false, false},  {1, false, false, false}, {1, true, true, false},  {1, false, true, false},
        {2, true, false, true},   {2, false, false, false}, {2, true, true, false},  {2, false, true, false},
        {3, true, false, true},   {3, false, false, false}, {3, true, true, false},  {3, false, true, false},
    };
    Stream s;
    int pid = 0x0100;
    for (const Case& c : cases) {
        Bytes p(packetSize, 0xFF);
        putHeader(p.data(), pid++, false, c.payload ? 1 : 2, 0);
        p[1] |= c.flagged ? 0x80 : 0;
        p[3] |= static_cast<uint8_t>(c.control << 6);
        if (!c.payload)
            p[4] = 183;
        s.raw(p);
    }
    const auto r = scanned(s.bytes());
    pid = 0x0100;
    for (const Case& c : cases) {
        EXPECT_EQ(r->scrambled[pid], c.scrambled ? 1u : 0u)
            << "control " << c.control << (c.payload ? ", payload" : ", no payload") << (c.flagged ? ", flagged" : "");
        EXPECT_EQ(r->errors[pid++], c.flagged ? 1u : 0u);
    }
}

TEST(Print, TheDropCheckIsAColumnOfEachPidAndATotal)
{
    Stream s;
    s.payload(0x0100, 2);
    s.continuity().next(0x0100);   // one packet lost
    s.payload(0x0100).null(2);
    const std::string text = printed(*scanned(s.bytes()), false);
    EXPECT_NE(text.find("  PID        packets   share   drops  errors scrambled  content\n"
                        "  0x0100           3   60.0%       1       0         0  \n"
                        "  0x1FFF           2   40.0%       0       0         0  null packets\n"
                        "  total            5  100.0%       1       0         0\n"),
              std::string::npos)
        << text;
}

// Tables that span packets are read whole, and only with a correct CRC_32: the last of eight streams of
// a two-packet PMT, a present event whose section takes four packets, a service name.
TEST(Scan, TablesAcrossPacketsCountWhenTheirChecksumIsRight)
{
    std::vector<Elementary> streams;
    for (int k = 0; k < 8; k++)
        streams.push_back({0x06, 0x0130 + k, descriptor(0xC1, Bytes(20, 0xFF))});
    const Bytes pmt = pmtSection(0x0400, 0x01FF, streams);
    const Bytes eit = eitSection(0x0400, 1, 1, 0, {0x0EDD, {2024, 4, 1, 19, 0, 0}, 1800, "ニュース 7", std::string(600, 'x')});
    const Bytes sdt = sdtSection(1, 1, {{0x0400, 0x01, "Tevra", "Tevra テレビ"}});
    ASSERT_GT(pmt.size(), 183u);
    ASSERT_GT(eit.size(), 3u * 184);
    const auto broken = [](Bytes s) {
        s[s.size() - 5] ^= 0x01;
        return s;
    };
    struct Case {
        const char* name;
        Bytes pmt, eit, sdt;
        bool counted;
    } cases[] = {
        {"whole and right", pmt, eit, sdt, true},
        {"a wrong CRC_32", broken(pmt), broken(eit), broken(sdt), false},
    };
    for (const Case& c : cases) {
        Stream s;
        s.pat(1, {{0x0400, 0x01F0}}).section(0x01F0, c.pmt).section(pid::eit, c.eit).section(pid::sdt, c.sdt);
        const auto r = scanned(s.bytes());
        EXPECT_EQ(r->content[0x0137], c.counted ? "private data (captions) of service 0x0400" : "") << c.name;
        ASSERT_EQ(r->present.size(), c.counted ? 1u : 0u) << c.name;
        ASSERT_EQ(r->services.size(), c.counted ? 1u : 0u) << c.name;
        if (!c.counted)
            continue;
        const std::string text = printed(*r, false);
        EXPECT_NE(text.find("  services 0x0400 \"Ｔｅｖｒａ　テレビ\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("service 0x0400  0x0EDD 2024-04-01 19:00:00 +00:30:00 \"ニュース　７\"\n"), std::string::npos)
            << text;
    }
}

TEST(Names, DecodeTheEightUnitCodeOrShowTheirBytes)
{
    struct Case {
        const char* name;
        Bytes code;
        const char* shown;
    } cases[] = {
        {"kanji, the set GL holds at first", {0x41, 0x6D, 0x39, 0x67}, "\"総合\""},
        {"hiragana, the one-byte set GR holds", {0xCB, 0xDB, 0xF3}, "\"にほん\""},
        {"alphanumerics after LS1, in full width; a space as U+3000", {0x0E, 'N', 'H', 'K', 0x20, '7'}, "\"ＮＨＫ　７\""},
        {"a service name as broadcast",
         {0x0E, 'N', 'H', 'K', 0x0F, 0x41, 0x6D, 0x39, 0x67, 0x0E, '1', 0x0F, 0x21, 0x26, 0x3D, 0x29, 0x45, 0x44},
         "\"ＮＨＫ総合１・秋田\""},
        {"katakana and the additional symbols [二] and [字]",
         {0x0E, 'N', 'H', 'K', 0x0F, 0x25, 0x4B, 0x25, 0x65, 0x21, 0x3C, 0x25, 0x39, 0x0E, '7', 0x0F, 0x7A, 0x5A, 0x7A, 0x56},
         "\"ＮＨＫニュース７🈔🈑\""},
        {"codes that give no text", {0xFF, 0xFE, 0x1B}, "<FF FE 1B>"},
        {"no name", {}, "\"\""},
    };
    // Each name decodes alike whatever came before it: a locking shift, an escape cut off.
    for (const char* order : {"", ", after the others"})
        for (const Case& c : cases)
            EXPECT_EQ(tsinfo::shownName(std::string(c.code.begin(), c.code.end())), c.shown) << c.name << order;
}

// tsbuild's encoder, which tsgen's names go through, read back as a receiver reads them.
TEST(Names, TsbuildWritesTextThatDecodesAsBroadcast)
{
    EXPECT_EQ(aribText("Tv 1"), (Bytes{0x0E, 'T', 'v', 0x20, '1'})) << "alphanumerics after LS1";
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"Tevra テレビ 1", "Ｔｅｖｒａ　テレビ　１"},
        {"ドキュメンタリー", "ドキュメンタリー"},
        {"Music ライブ", "Ｍｕｓｉｃ　ライブ"},
        {"てんき・ニュース", "てんき・ニュース"},
        {"漢字 ok", "〓〓　ｏｋ"},
    };
    for (const Case& c : cases) {
        const Bytes code = aribText(c.text);
        std::string text;
        EXPECT_TRUE(tsinfo::decodeText(std::string(code.begin(), code.end()), &text)) << c.text;
        EXPECT_EQ(text, c.decoded) << c.text;
    }
}

// A stream read in blocks, as from a pipe, gives the report of the same bytes read whole: junk ahead, a
// run of junk between packets, a cut-off tail, wherever the blocks end.
TEST(Scanner, AStreamInAnyBlocksGivesTheReportOfTheWhole)
{
    tsgen::Options o;
    o.slots = 3;
    o.packetLength = parityPacketSize;
    o.junk = 1000;
    o.tail = 100;
    Bytes data = tsgen::generate(o);
    data.insert(data.begin() + 1000 + 2000 * parityPacketSize, 33, 0x47);
    const auto whole = scanned(data);
    ASSERT_EQ(whole->lost, 33u);
    const std::string expected = printed(*whole, false);
    for (size_t block : {size_t(1000), size_t(4096 + 7), size_t(65536)}) {
        auto r = std::make_unique<tsinfo::Report>();
        tsinfo::Scanner scanner(r.get());
        Bytes held;
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min(block, data.size() - at);
            held.insert(held.end(), data.begin() + long(at), data.begin() + long(at + n));
            at += n;
            held.erase(held.begin(), held.begin() + long(scanner.feed(held.data(), held.size(), at == data.size())));
        }
        r->size = data.size();
        EXPECT_EQ(printed(*r, false), expected) << "blocks of " << block;
    }
}

namespace {

// A folder of its own for a test's files, removed with what it holds.
struct Folder {
    std::string path;
    Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tsinfo-test-XXXXXX";
        if (!mkdtemp(&path[0]))
            path.clear();
    }
    ~Folder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};

// What a shell command did.
struct Ran {
    int status;
    std::string out, err;
};

// Runs command in the shell, its output kept in dir.
Ran run(const std::string& dir, const std::string& command)
{
    const std::string out = dir + "/out", err = dir + "/err";
    const int raw = std::system(("(" + command + ") >'" + out + "' 2>'" + err + "'").c_str());
    const Bytes o = readFile(out), e = readFile(err);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

const std::string tsinfoCommand = "'" TSINFO_PATH "' ";

// tsgen's recording of 12 slots, as a file in dir.
std::string sample(const std::string& dir)
{
    const std::string rec = dir + "/rec.ts";
    tsgen::Options o;
    o.slots = 12;   // more than one block of the stream reader
    EXPECT_TRUE(writeFile(rec, tsgen::generate(o)));
    return rec;
}

}

// The program on what cannot be mapped (a pipe, a FIFO) and on what cannot be read at all.
TEST(TsinfoProgram, ReadsPipesAndFifosAndSaysWhatItCannotRead)
{
    Folder folder;
    const std::string& dir = folder.path;
    ASSERT_FALSE(dir.empty());
    const std::string rec = sample(dir), fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string tsinfo = tsinfoCommand + "-b ";
    // The report without the file's name, which starts it.
    const auto unnamed = [](const std::string& text) {
        const size_t at = text.find(' ');
        return at == std::string::npos ? text : text.substr(text.find_first_not_of(' ', at));
    };
    const Ran whole = run(dir, tsinfo + "'" + rec + "'");
    ASSERT_EQ(whole.status, 0);
    ASSERT_NE(whole.out.find(" 2,526,720 bytes      13,440 packets of 188"), std::string::npos) << whole.out;
    struct Case {
        const char* name;
        std::string command;
        int status;
        std::string errors;
    } cases[] = {
        {"standard input from a pipe", "cat '" + rec + "' | " + tsinfo + "-", 0, ""},
        {"a FIFO", "cat '" + rec + "' >'" + fifo + "' & " + tsinfo + "'" + fifo + "'", 0, ""},
        {"a directory, and a file after it", tsinfo + "'" + dir + "' '" + rec + "'", 1,
         "tsinfo: " + dir + ": Is a directory\n"},
        {"a file that is not there", tsinfo + "'" + dir + "/none.ts' '" + rec + "'", 1,
         "tsinfo: " + dir + "/none.ts: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = run(dir, c.command);
        EXPECT_EQ(ran.status, c.status) << c.name;
        EXPECT_EQ(unnamed(ran.out), unnamed(whole.out)) << c.name;
        EXPECT_EQ(ran.err, c.errors) << c.name;
    }
}

TEST(TsinfoProgram, BadUsageIsStatus2WithTheUsageText)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string rec = sample(folder.path);
    struct Case {
        const char* name;
        std::string arguments;
        std::string error;   // the line before the usage text
    } cases[] = {
        {"no file", "", ""},
        {"an option and no file", "--json", ""},
        {"an unknown option", "-x '" + rec + "'", "tsinfo: unknown option -x\n"},
        {"an unknown long option", "--brief=1 '" + rec + "'", "tsinfo: unknown option --brief=1\n"},
        {"-b and --json", "-b --json '" + rec + "'", "tsinfo: -b and --json do not go together\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = run(folder.path, tsinfoCommand + c.arguments);
        EXPECT_EQ(ran.status, 2) << c.name;
        EXPECT_EQ(ran.out, "") << c.name;
        EXPECT_EQ(ran.err.rfind(c.error + "usage: tsinfo [-b | --json] FILE...\n", 0), 0u) << c.name << ": " << ran.err;
    }
    const Ran help = run(folder.path, tsinfoCommand + "-h");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tsinfo", 0), 0u);
}

// Text, an empty file and noise hold no packet: each is reported as today, and the status says so; a
// file that cannot be read still outweighs one without packets.
TEST(TsinfoProgram, AnInputWithoutPacketsIsStatus3InEveryForm)
{
    Folder folder;
    const std::string& dir = folder.path;
    ASSERT_FALSE(dir.empty());
    const std::string rec = sample(dir), text = dir + "/notes.txt", empty = dir + "/empty.ts", noise = dir + "/noise.ts";
    const std::string words = "A recording's notes, not a recording.\n";
    ASSERT_TRUE(writeFile(text, Bytes(words.begin(), words.end())));
    ASSERT_TRUE(writeFile(empty, {}));
    Bytes random(4000);   // a 0x47 that another 188 or 204 bytes on confirms would frame a packet
    uint32_t state = 1;
    for (uint8_t& b : random)
        b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    ASSERT_TRUE(writeFile(noise, random));
    const struct {
        const char* form;
        const char* says;
    } forms[] = {{"", "  packets  none: no run of 188- or 204-byte packets found\n"}, {"-b ", " 0 packets\n"}, {"--json ", "\"packets\":0,"}};
    for (const auto& [form, says] : forms) {
        for (const std::string& file : {text, empty, noise}) {
            const Ran ran = run(dir, tsinfoCommand + form + "'" + file + "'");
            EXPECT_EQ(ran.status, 3) << form << file;
            EXPECT_EQ(ran.err, "") << form << file;
            EXPECT_NE(ran.out.find(says), std::string::npos) << form << file << ": " << ran.out;
        }
        const struct {
            std::string files;
            int status;
        } several[] = {
            {"'" + rec + "' '" + empty + "'", 3},
            {"'" + empty + "' '" + dir + "/none.ts' '" + rec + "'", 1},
            {"'" + rec + "' - <'" + rec + "'", 0},
        };
        for (const auto& c : several)
            EXPECT_EQ(run(dir, tsinfoCommand + form + c.files).status, c.status) << form << c.files;
    }
}

// One line for each file that could be read, in their order: standard input gives the file's object.
TEST(TsinfoProgram, JsonIsALineForEachFileRead)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string rec = sample(folder.path);
    const Ran ran = run(folder.path, tsinfoCommand + "--json '" + rec + "' '" + folder.path + "/none.ts' - <'" + rec + "'");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "tsinfo: " + folder.path + "/none.ts: No such file or directory\n");
    std::istringstream lines(ran.out);
    std::vector<Json> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(Json::parse(line));
    ASSERT_EQ(objects.size(), 2u) << ran.out;
    EXPECT_EQ(objects[0]["file"], rec);
    EXPECT_EQ(objects[1]["file"], "-");
    EXPECT_EQ(objects[0]["packets"], 13440);
    objects[1]["file"] = rec;
    EXPECT_EQ(objects[1], objects[0]);
}

// A recording with a programme change, a service added, packets lost and one damaged, at both lengths.
TEST(Json, KeysAndFiguresOfARecording)
{
    for (int length : {packetSize, parityPacketSize}) {
        tsgen::Options o;
        o.slots = 8 * tsgen::slotsPerSecond;
        o.packetLength = length;
        o.programmes = {3, 2};
        o.changeSlot = 4 * tsgen::slotsPerSecond;
        Packets packets = packetsOf(tsgen::generate(o), length);
        // Two audio packets lost in slot 52, a video packet damaged and one lost in slot 25: the packet after
        // a loss counts the drop.
        remove(packets, audio, middleOf(audio, 52), 2);
        packets[nth(packets, video, middleOf(video, 25) + 400)][1] |= 0x80;
        remove(packets, video, middleOf(video, 25), 1);
        const size_t firstIncident = nth(packets, video, middleOf(video, 25));
        const size_t secondIncident = nth(packets, audio, middleOf(audio, 52));
        const Bytes data = joined(packets);
        const auto r = scanned(data);
        const Json j = jsonOf(*r);
        SCOPED_TRACE(length);

        EXPECT_EQ(keysOf(j), (std::vector<std::string>{"file", "size", "packet_size", "packets", "time", "services",
                                                        "pids", "drops", "errors", "scrambled", "bursts", "rates"}));
        EXPECT_EQ(j["file"], "x.ts");
        EXPECT_EQ(j["size"], data.size());
        EXPECT_EQ(j["packet_size"], length);
        EXPECT_EQ(j["packets"], packets.size());
        // The last packet lies in slot 79, after its PAT: 7.9 s, to the second.
        EXPECT_EQ(j["time"], Json::parse(R"({"first": "2024-04-01T21:00:00", "last": "2024-04-01T21:00:07"})"));

        std::vector<int> ids;
        for (const Json& s : j["services"])
            ids.push_back(s["service"]);
        EXPECT_EQ(ids, (std::vector<int>{0x0400, 0x0401, 0x0402, 0x0403, 0x0580}));
        const Json& first = j["services"][0];
        EXPECT_EQ(keysOf(first), (std::vector<std::string>{"service", "pmt_pid", "name", "present"}));
        EXPECT_EQ(first["pmt_pid"], 0x01F0);
        EXPECT_EQ(first["name"], "Ｔｅｖｒａ　テレビ　１");
        EXPECT_EQ(first["present"], Json::parse(R"([
            {"event": 8193, "start": "2024-04-01T21:00:00", "duration": 3, "name": "Ｐｒｏｇｒａｍｍｅ　１"},
            {"event": 8194, "start": "2024-04-01T21:00:03", "duration": 2, "name": "Ｐｒｏｇｒａｍｍｅ　２"},
            {"event": 8195, "start": "2024-04-01T21:00:05", "duration": null, "name": "Ｃｌｏｓｅ"}])"));
        EXPECT_EQ(j["services"][3], Json::parse(R"({"service": 1027, "pmt_pid": 499, "name": null, "present": []})"))
            << "the service the change adds, which the SDT does not name";

        std::map<int, Json> pids;
        int previous = -1;
        for (const Json& p : j["pids"]) {
            EXPECT_GT(p["pid"].get<int>(), previous);
            previous = p["pid"].get<int>();
            pids[previous] = p;
        }
        EXPECT_EQ(keysOf(pids[video]),
                  (std::vector<std::string>{"pid", "packets", "drops", "errors", "scrambled", "content", "services"}));
        EXPECT_EQ(pids[video]["content"], "MPEG-2 video of service 0x0400");
        EXPECT_EQ(pids[video]["drops"], 2) << "one packet lost, and one damaged";
        EXPECT_EQ(pids[video]["errors"], 1);
        EXPECT_EQ(pids[audio]["drops"], 1);
        EXPECT_EQ(pids[0x0113]["services"], Json::parse("[1024]")) << "the audio that the change adds";
        EXPECT_EQ(pids[0x01FF]["services"], Json::parse("[1024, 1025, 1026, 1027]"));
        EXPECT_EQ(pids[0x0000]["services"], Json::array());
        EXPECT_EQ(j["drops"], 3);
        EXPECT_EQ(j["errors"], 1);
        EXPECT_EQ(j["scrambled"], 0);

        // The first service's EIT names its present event every two seconds: Programme 2 from 4.5 s on.
        Json bursts = Json::parse(R"([
            {"time": "2024-04-01T21:00:02.5", "offset": 2.5, "packet": 0, "seconds": 0.0,
             "pids": [{"pid": 273, "drops": 2, "errors": 1}], "present": [{"service": 1024, "event": 8193}]},
            {"time": "2024-04-01T21:00:05.2", "offset": 5.2, "packet": 0, "seconds": 0.0,
             "pids": [{"pid": 274, "drops": 1, "errors": 0}], "present": [{"service": 1024, "event": 8194}]}])");
        bursts[0]["packet"] = firstIncident;
        bursts[1]["packet"] = secondIncident;
        EXPECT_EQ(j["bursts"], bursts);
        const std::vector<std::array<double, 3>> changes = {{4.5, 0x0400, 0x2002}, {6.5, 0x0400, 0x2003}};
        ASSERT_EQ(r->changes.size(), changes.size());
        for (size_t k = 0; k < changes.size(); k++)
            EXPECT_EQ((std::array<double, 3>{r->changes[k].offset, double(r->changes[k].serviceId),
                                             double(r->changes[k].eventId)}),
                      changes[k]);
        // The second service's video, audio, PMT and PCR: 105 packets of 188 bytes in each slot.
        ASSERT_EQ(j["rates"].size(), 5u);
        EXPECT_EQ(keysOf(j["rates"][1]), (std::vector<std::string>{"service", "step", "mbps"}));
        EXPECT_EQ(j["rates"][1]["service"], 0x0401);
        EXPECT_EQ(j["rates"][1]["step"], 1);
        ASSERT_EQ(j["rates"][1]["mbps"].size(), 8u);
        for (double mbps : j["rates"][1]["mbps"])
            EXPECT_NEAR(mbps, 105 * 10 * 188 * 8 / 1e6, 0.01);
        EXPECT_LT(j["rates"][3]["mbps"][3], 0.01) << "the service the change adds at 4 s";
    }
}

// A name of any bytes, and a file's name that is not UTF-8, come out as valid JSON.
TEST(Json, NamesOfAnyBytesStayValid)
{
    const Bytes sdt = sdtSection(1, 1, {{0x0400, 0x01, "P", "ABC"}});
    const Bytes eit = eitSection(0x0400, 1, 1, 0, {0x0101, {2024, 4, 1, 19, 0, 0}, 60, "ABC", ""});
    const Bytes plain = aribText("ABC");
    // The same section with the name's bytes replaced by name, of the same length.
    const auto renamed = [&](Bytes s, const Bytes& name) {
        const auto at = std::search(s.begin(), s.end(), plain.begin(), plain.end());
        std::copy(name.begin(), name.end(), at);
        return withCrc(s);
    };
    struct Case {
        const char* name;
        Bytes code;
        const char* file;
    } cases[] = {
        {"codes that give no text", {0xFF, 0xFE, 0x1B, 0x00}, "rec.ts"},
        {"quotes and backslashes", {0x22, 0x5C, 0x22, 0x5C}, "\"rec\\\".ts"},
        {"control codes", {0x0A, 0x0D, 0x09, 0x7F}, "rec\n\x01.ts"},
        {"alphanumerics after LS1", {0x0E, '"', '\\', '/'}, "r\xE9\xFF.ts"},
    };
    for (const Case& c : cases) {
        Stream s;
        s.section(pid::sdt, renamed(sdt, c.code)).section(pid::eit, renamed(eit, c.code));
        const Json j = jsonOf(*scanned(s.bytes()), c.file);
        const std::string expected = tsinfo::nameText(std::string(c.code.begin(), c.code.end()));
        EXPECT_EQ(j["services"][0]["name"], expected) << c.name;
        EXPECT_EQ(j["services"][0]["present"][0]["name"], expected) << c.name;
    }
    EXPECT_EQ(tsinfo::nameText("\xFF\xFE\x1B"), "<FF FE 1B>");
}

// The span of broadcast time in the report and in JSON: forward, backwards, none.
TEST(Print, TheTimeSpanRunsEitherWayOrIsNotThere)
{
    struct Case {
        const char* name;
        Bytes data;
        const char* line;
        const char* time;
    } cases[] = {
        {"forward", Stream().tdt({2012, 2, 29, 23, 59, 58}).tot({2012, 3, 1, 0, 0, 3}).bytes(),
         "  time     2012-02-29 23:59:58 to 2012-03-01 00:00:03, 5 s (from 1 TOT and 1 TDT)\n",
         R"({"first": "2012-02-29T23:59:58", "last": "2012-03-01T00:00:03"})"},
        {"backwards", Stream().tot({2012, 3, 1, 0, 0, 3}).tdt({2012, 2, 29, 23, 59, 58}).bytes(),
         "  time     2012-03-01 00:00:03 to 2012-02-29 23:59:58, -5 s (from 1 TOT and 1 TDT)\n",
         R"({"first": "2012-03-01T00:00:03", "last": "2012-02-29T23:59:58"})"},
        {"no time packet", Stream().null(2).bytes(), "  time     no TDT or TOT\n", "null"},
    };
    for (const Case& c : cases) {
        const auto r = scanned(c.data);
        const std::string text = printed(*r, false);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(jsonOf(*r)["time"], Json::parse(c.time)) << c.name;
    }
}

// A PMT PID or a PCR PID that several services share is theirs, in the report and in JSON.
TEST(Scan, APidThatServicesShareNamesThemAll)
{
    Stream s;
    s.pat(1, {{0x0400, 0x01F0}, {0x0401, 0x01F0}})
        .pmt(0x01F0, 0x0400, 0x01FF, {{0x02, 0x0111, {}}})
        .pmt(0x01F0, 0x0401, 0x01FF, {{0x1B, 0x0211, {}}});
    const auto r = scanned(s.bytes());
    EXPECT_EQ(r->content[0x01F0], "PMT of services 0x0400, 0x0401");
    EXPECT_EQ(r->content[0x01FF], "PCR of services 0x0400, 0x0401");
    const Json j = jsonOf(*r);
    EXPECT_EQ(j["pids"][1]["pid"], 0x01F0);
    EXPECT_EQ(j["pids"][1]["services"], Json::parse("[1024, 1025]"));
    EXPECT_EQ(j["services"][1]["pmt_pid"], 0x01F0);
}

// The time a moment after the clock's start, to the second: across midnight and a leap day, to the tenth.
TEST(DateTime, TimeAtAnOffsetFromTheStart)
{
    const double start = static_cast<double>(seconds({2012, 2, 28, 23, 59, 58})) + 0.1;
    struct Case {
        double offset;
        const char* time;
    } cases[] = {
        {0, "2012-02-28 23:59:58"},
        {0.8, "2012-02-28 23:59:58"},
        {0.9, "2012-02-28 23:59:59"},
        {1.9, "2012-02-29 00:00:00"},
        {86400 + 1.9, "2012-03-01 00:00:00"},
        {-0.2, "2012-02-28 23:59:57"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tsinfo::timeText(tsinfo::wholeSecondAt(start + c.offset), ' '), c.time) << c.offset;
}

namespace {

constexpr int tv1 = 0x0400, tv2 = 0x0401;

// A report as the reading fills it, for seconds from 20:59:00 (or without a clock): two services with
// their rates, one named with bytes that do not decode, three bursts, and two programme changes, the
// second to a name of odd bytes; and, on a long one, a change and a burst every half hour.
std::unique_ptr<tsinfo::Report> drawnReport(int seconds, bool clock)
{
    auto r = std::make_unique<tsinfo::Report>();
    const auto text = [](const char* utf8) {
        const Bytes b = aribText(utf8);
        return std::string(b.begin(), b.end());
    };
    r->packetLength = 188;
    if (clock)
        r->start = static_cast<double>(::seconds({2024, 4, 1, 20, 59, 0}));
    r->duration = r->last = seconds - 0.4;
    r->services = {{tv1, text("Tevra 1")}, {tv2, "\xFF<&\"\x01"}};
    r->present = {{tv1, {{0x1001, {}, -1, text("News")}, {0x1002, {}, -1, text("Film")}}, {}, 2},
                  {tv2, {{0x2001, {}, -1, text("Quiz")}, {0x2002, {}, -1, std::string("\x1B<&\"\xFE")}}, {}, 2}};
    r->changes = {{60, 60, tv1, 0x1002}, {121.5, 121.5, tv2, 0x2002}};
    r->bursts = {{30, 30, 1000, 0, {{0x0111, 3, 1}}, {{tv1, 0x1001}}},
                 {65.5, 65.5, 9000, 12.5, {{0x0111, 1, 0}, {0x0211, 2, 0}}, {{tv1, 0x1002}, {tv2, {}}}},
                 {seconds - 3.0, seconds - 3.0, 90000, 1, {{0x0211, 0, 1}}, {{tv2, 0x2002}}}};
    for (int at = 1800; at < seconds; at += 1800) {
        r->changes.push_back({at + 0.5, at + 0.5, at % 3600 ? tv1 : tv2, at % 3600 ? 0x1001 : 0x2001});
        r->bursts.push_back({at + 10.0, at + 10.0, 0, 40, {{0x0111, 20, 3}}, {{tv1, 0x1001}}});
    }
    r->drops[0x0111] = 4;
    r->errors[0x0211] = 1;
    r->rates = {{tv1, {}}, {tv2, {}}};
    while (seconds / r->rateStep >= tsinfo::maxRateSteps)
        r->rateStep *= 2;
    for (int s = 0; s * r->rateStep < seconds; s++) {
        r->rates[0].mbps.push_back(16 + s % 7 * 0.16);
        r->rates[1].mbps.push_back(s * r->rateStep < 10 ? 0 : 2);
    }
    return r;
}

// Writes the picture of r for the file name to dir/picture.svg; its path.
std::string drawn(const std::string& dir, const tsinfo::Report& r, const char* name)
{
    const std::string path = dir + "/picture.svg";
    FILE* out = std::fopen(path.c_str(), "w");
    EXPECT_NE(out, nullptr);
    tsinfo::printSvg(out, name, r);
    std::fclose(out);
    return path;
}

// What XPath finds in the XML document at path, as text (without the line's end), when it parses.
std::string xpath(const std::string& path, const std::string& query)
{
    const Ran ran = run(std::filesystem::path(path).parent_path(), "xmllint --xpath '" + query + "' '" + path + "'");
    EXPECT_EQ(ran.status, 0) << query << ": " << ran.err;
    return ran.out.substr(0, ran.out.size() - (!ran.out.empty() && ran.out.back() == '\n'));
}

}

// One mark for each burst and one line for each programme change, each with a tooltip that says what
// it was, in a document that parses whatever bytes the names hold; times on the clock or from the start.
TEST(Svg, MarksEachBurstAndProgrammeChangeWithATooltip)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    struct Case {
        const char* name;
        bool clock;
        const char* span;
        const char* burstTimes[3];
        const char* changeTime;
    } cases[] = {
        {"on the broadcast clock", true, "2024-04-01 20:59:00 to 21:01:59 (0:03:00)",
         {"20:59:30\n", "21:00:05, 12.5 s\n", "21:01:57, 1.0 s\n"}, "from 21:01:01"},
        {"without a time packet", false, "times are from the first packet: 00:00:00 to 00:02:59 (0:03:00)",
         {"00:00:30\n", "00:01:05, 12.5 s\n", "00:02:57, 1.0 s\n"}, "from 00:02:01"},
    };
    const std::string title = "/*[local-name()=\"title\"]";
    for (const Case& c : cases) {
        const auto r = drawnReport(180, c.clock);
        const std::string path = drawn(folder.path, *r, "<rec&\"\xFF\x02'>.ts");
        EXPECT_EQ(xpath(path, "count(//*[contains(@class, \"drop\")])"), "3") << c.name;
        EXPECT_EQ(xpath(path, "count(//*[@class=\"drop\"]" + title + ")"), "3") << c.name;
        EXPECT_EQ(xpath(path, "count(//*[@class=\"programme\"]" + title + ")"), "2") << c.name;
        const std::string heading = xpath(path, "string(//*[local-name()=\"text\"][1])");
        EXPECT_EQ(heading, "<rec&\"\xEF\xBF\xBD\xEF\xBF\xBD'>.ts") << c.name;
        EXPECT_NE(xpath(path, "string(//*[local-name()=\"text\"][2])").find(c.span), std::string::npos) << c.name;
        std::string tips[3];
        for (int k = 0; k < 3; k++)
            tips[k] = xpath(path, "string((//*[@class=\"drop\"])[" + std::to_string(k + 1) + "]" + title + ")");
        EXPECT_EQ(tips[0], std::string(c.burstTimes[0]) + "0x0111: 3 drops, 1 error\nＴｅｖｒａ　１: Ｎｅｗｓ") << c.name;
        EXPECT_EQ(tips[1], std::string(c.burstTimes[1]) +
                               "0x0111: 1 drop\n0x0211: 2 drops\nＴｅｖｒａ　１: Ｆｉｌｍ\n<FF 3C 26 22 01>: no programme yet")
            << c.name;
        EXPECT_EQ(tips[2], std::string(c.burstTimes[2]) + "0x0211: 1 error\n<FF 3C 26 22 01>: <1B 3C 26 22 FE>") << c.name;
        EXPECT_EQ(xpath(path, "string((//*[@class=\"programme\"])[1]" + title + ")"),
                  "Ｆｉｌｍ\nＴｅｖｒａ　１, from " + std::string(c.clock ? "21:00:00" : "00:01:00"))
            << c.name;
        EXPECT_EQ(xpath(path, "string((//*[@class=\"programme\"])[2]" + title + ")"),
                  "<1B 3C 26 22 FE>\n<FF 3C 26 22 01>, " + std::string(c.changeTime))
            << c.name;
        EXPECT_EQ(xpath(path, "count(//*[local-name()=\"text\"][text()=\"<1B 3C 26 22 FE>\"])"), "1")
            << c.name << ": the label beside the line";
    }
}

// Ten hours of rates stay a picture of well under a megabyte, which librsvg renders.
TEST(Svg, ATenHourRecordingIsASmallPictureThatRenders)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const auto r = drawnReport(10 * 3600, true);
    const std::string path = drawn(folder.path, *r, "evening.ts");
    EXPECT_LT(std::filesystem::file_size(path), 1'000'000u);
    EXPECT_EQ(xpath(path, "count(//*[@class=\"drop\"])"), std::to_string(r->bursts.size()));
    EXPECT_EQ(xpath(path, "count(//*[@class=\"programme\"])"), std::to_string(r->changes.size()));
    const Ran ran = run(folder.path, "rsvg-convert -o '" + folder.path + "/picture.png' '" + path + "'");
    EXPECT_EQ(ran.status, 0) << ran.err;
    const Bytes png = readFile(folder.path + "/picture.png");
    EXPECT_EQ(Bytes(png.begin(), png.begin() + std::min<size_t>(png.size(), 4)), (Bytes{0x89, 'P', 'N', 'G'}));
}

// --svg draws one recording that could be read, beside its report; anything else writes no picture.
TEST(TsinfoProgram, SvgDrawsOneRecording)
{
    Folder folder;
    const std::string& dir = folder.path;
    ASSERT_FALSE(dir.empty());
    const std::string rec = sample(dir), out = dir + "/out.svg", empty = dir + "/empty.ts";
    ASSERT_TRUE(writeFile(empty, {}));
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string error;   // how standard error starts
        bool reported, written;
    } cases[] = {
        {"one file", "--svg '" + out + "' '" + rec + "'", 0, "", true, true},
        {"-b beside it", "-b --svg '" + out + "' '" + rec + "'", 0, "", true, true},
        {"a file without packets: drawn, status 3", "--svg '" + out + "' '" + empty + "'", 3, "", true, true},
        {"no file", "--svg '" + out + "'", 2, "tsinfo: --svg draws one FILE\nusage: tsinfo", false, false},
        {"two files", "--svg '" + out + "' '" + rec + "' '" + rec + "'", 2, "tsinfo: --svg draws one FILE\nusage:",
         false, false},
        {"no OUT: the recording is not taken for it", "--svg '" + rec + "'", 2, "tsinfo: --svg draws one FILE\n",
         false, false},
        {"nothing after --svg", "--svg", 2, "tsinfo: --svg needs the file to write\nusage:", false, false},
        {"a file that is not there", "--svg '" + out + "' '" + dir + "/none.ts'", 1,
         "tsinfo: " + dir + "/none.ts: No such file or directory\n", false, false},
        {"OUT in a folder that is not there", "--svg '" + dir + "/none/out.svg' '" + rec + "'", 1,
         "tsinfo: " + dir + "/none/out.svg: No such file or directory\n", true, false},
    };
    const Bytes recording = readFile(rec);
    for (const Case& c : cases) {
        std::filesystem::remove(out);
        const Ran ran = run(dir, tsinfoCommand + c.arguments);
        EXPECT_EQ(ran.status, c.status) << c.name;
        EXPECT_EQ(ran.err.rfind(c.error, 0), 0u) << c.name << ": " << ran.err;
        EXPECT_EQ(std::filesystem::exists(out), c.written) << c.name;
        EXPECT_EQ(!ran.out.empty(), c.reported) << c.name << ": the report beside the picture";
        if (c.written)
            xpath(out, "/");
    }
    EXPECT_EQ(readFile(rec), recording);
}

namespace {

// What is done to tsgen's recording: before anything else, packets made null packets by their slot and PID
// (their PID's others renumbered, so that none is lost); then a packet with payload of pid in the middle of a slot
// lost, or flagged as damaged.
struct Damage {
    enum Kind { lose, flag } kind;
    int slot;
    int pid = video;
};

// tsgen's recording of seconds, its first service's programmes as given, with the packets of which
// nulled(slot, pid) holds made null packets, and damaged.
Bytes damaged(int seconds, const std::vector<int>& programmes, bool (*nulled)(int64_t slot, int pid),
              std::vector<Damage> damage, int length = packetSize)
{
    tsgen::Options o;
    o.slots = seconds * tsgen::slotsPerSecond;
    o.packetLength = length;
    o.programmes = programmes;
    Packets packets = packetsOf(tsgen::generate(o), length);
    Continuity renumbered;
    for (size_t i = 0; i < packets.size(); i++) {
        Bytes& p = packets[i];
        const int pid = (p[1] << 8 | p[2]) & 0x1FFF;
        if (nulled(static_cast<int64_t>(i) / tsgen::packetsPerSlot, pid)) {
            p[1] = static_cast<uint8_t>((p[1] & 0xE0) | pid::null >> 8);
            p[2] = pid::null & 0xFF;
        } else if (pid != pid::null && (p[3] & 0x10)) {
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | renumbered.next(pid));
        }
    }
    // The latest first, so that a packet lost leaves the places of the others as they were.
    std::sort(damage.begin(), damage.end(), [](const Damage& a, const Damage& b) { return a.slot > b.slot; });
    for (const Damage& d : damage) {
        const int n = middleOf(d.pid, d.slot);
        if (d.kind == Damage::lose)
            remove(packets, d.pid, n, 1);
        else
            packets[nth(packets, d.pid, n)][1] |= 0x80;
    }
    return joined(packets);
}

bool nothing(int64_t, int) { return false; }

// One burst as the tests expect it: when, how long, the drops and errors of each PID, the present event
// of each service (-1: none yet).
struct Expected {
    std::string time;   // "" when there is no time packet
    double offset, seconds;
    std::vector<std::array<int, 3>> pids;
    std::vector<std::pair<int, int>> present;
};

}

// Incidents gather in bursts on the broadcast clock: the offsets come from the PAT packets and the time
// from the first time packet. tsgen's slot n opens with its PAT, so what happens in it lies n tenths on.
TEST(Bursts, GatherIncidentsWithinASecondAtTheirBroadcastTime)
{
    const auto lost = [](int slot, int pid = video) { return Damage{Damage::lose, slot, pid}; };
    const auto flagged = [](int slot, int pid = video) { return Damage{Damage::flag, slot, pid}; };
    const std::pair<int, int> first{0x0400, 0x2001}, second{0x0400, 0x2002};
    struct Case {
        const char* name;
        bool (*nulled)(int64_t, int);
        std::vector<Damage> damage;
        std::vector<Expected> bursts;
    } cases[] = {
        {"two losses 0.5 s apart are one burst", nothing, {lost(12), lost(17)},
         {{"21:00:01.2", 1.2, 0.5, {{video, 2, 0}}, {first}}}},
        {"a second apart, still one", nothing, {lost(12), lost(22)}, {{"21:00:01.2", 1.2, 1, {{video, 2, 0}}, {first}}}},
        {"1.5 s apart, two", nothing, {lost(12), lost(27)},
         {{"21:00:01.2", 1.2, 0, {{video, 1, 0}}, {first}}, {"21:00:02.7", 2.7, 0, {{video, 1, 0}}, {first}}}},
        {"a run of losses a second apart is one burst", nothing, {lost(5), lost(15), lost(25), lost(35)},
         {{"21:00:00.5", 0.5, 3, {{video, 4, 0}}, {first}}}},
        {"an error and the drop it causes are one burst", nothing, {flagged(12)},
         {{"21:00:01.2", 1.2, 0, {{video, 1, 1}}, {first}}}},
        {"PIDs of several services, the present event of each", nothing, {lost(33, 0x0212), lost(33), flagged(36, 0x0181)},
         {{"21:00:03.3", 3.3, 0.3, {{video, 1, 0}, {0x0181, 1, 1}, {0x0212, 1, 0}},
           {first, {0x0401, 0x1002}, {0x0580, -1}}}}},
        {"before the first time packet, its time carried back",
         [](int64_t slot, int pid) { return pid == pid::time && slot < 50; }, {lost(12), lost(47)},
         {{"21:00:01.2", 1.2, 0, {{video, 1, 0}}, {first}}, {"21:00:04.7", 4.7, 0, {{video, 1, 0}}, {second}}}},
        {"no time packet: offsets at ten PATs a second", [](int64_t, int pid) { return pid == pid::time; },
         {lost(12), lost(47)}, {{"", 1.2, 0, {{video, 1, 0}}, {first}}, {"", 4.7, 0, {{video, 1, 0}}, {second}}}},
        {"five PATs a second, at the rate two time packets measure",
         [](int64_t slot, int pid) { return pid == pid::pat && slot % 2; }, {lost(46)},
         {{"21:00:04.6", 4.6, 0, {{video, 1, 0}}, {second}}}},
    };
    for (const Case& c : cases) {
        const auto r = scanned(damaged(6, {3, 3}, c.nulled, c.damage));
        EXPECT_EQ(r->start.has_value(), !c.bursts[0].time.empty()) << c.name;
        ASSERT_EQ(r->bursts.size(), c.bursts.size()) << c.name;
        for (size_t k = 0; k < c.bursts.size(); k++) {
            const tsinfo::Burst& b = r->bursts[k];
            const Expected& e = c.bursts[k];
            if (r->start) {
                EXPECT_EQ(tsinfo::timeAt(*r->start + b.offset, ' '), "2024-04-01 " + e.time) << c.name;
            }
            EXPECT_DOUBLE_EQ(b.offset, e.offset) << c.name;
            EXPECT_DOUBLE_EQ(b.seconds, e.seconds) << c.name;
            std::vector<std::array<int, 3>> pids;
            for (const tsinfo::Burst::Pid& p : b.pids)
                pids.push_back({p.pid, int(p.drops), int(p.errors)});
            EXPECT_EQ(pids, e.pids) << c.name;
            std::vector<std::pair<int, int>> present;
            for (const tsinfo::Burst::Present& p : b.present)
                present.push_back({p.serviceId, p.eventId.value_or(-1)});
            EXPECT_EQ(present, e.present) << c.name;
        }
    }
}

// The full report lists the first bursts under the PID table, at their time or, without one, their offset,
// with the names of the programmes they hit; -b stays as it was.
TEST(Print, BurstsAreListedUnderThePidTable)
{
    tsinfo::Report r;
    r.packetLength = packetSize;
    r.packets = 1;
    r.perPid[video] = 1;
    r.owners[video] = {0x0400};
    tsinfo::Presents news;
    news.serviceId = 0x0400;
    news.first = {{0x2001, std::nullopt, -1, std::string("\x0E" "News")}, {0x2002, std::nullopt, -1, std::nullopt}};
    news.last = news.first.back();
    news.count = 2;
    r.present = {news};
    tsinfo::Presents drama = news;
    drama.serviceId = 0x0401;
    drama.first[0].name = std::string("\x0E" "Drama");
    r.present.push_back(drama);
    for (int k = 0; k < 23; k++) {
        tsinfo::Burst b;
        b.offset = b.clock = 3599.9 + 2 * k;
        b.pids = {{video, uint64_t(k + 1), uint64_t(k % 2)}, {audio, 0, 2}};
        b.present = {{0x0400, 0x2001}, {0x0401, 0x2001}, {0x0402, std::nullopt}};
        if (k == 1)
            b.present = {{0x0400, 0x2002}};
        r.bursts.push_back(b);
    }
    r.burstsLeftOut = 5;
    const std::string lines = "  bursts   +00:59:59  0x0111 (1 drop), 0x0112 (2 errors)  \"Ｎｅｗｓ\", \"Ｄｒａｍａ\"\n"
                              "           +01:00:01  0x0111 (2 drops, 1 error), 0x0112 (2 errors)\n"
                              "           +01:00:03  0x0111 (3 drops), 0x0112 (2 errors)  \"Ｎｅｗｓ\", \"Ｄｒａｍａ\"\n";
    const std::string more = "           +01:00:37  0x0111 (20 drops, 1 error), 0x0112 (2 errors)  \"Ｎｅｗｓ\", \"Ｄｒａｍａ\"\n"
                             "           (8 more)\n";
    std::string text = printed(r, false);
    const size_t total = text.find("\n  total "), at = text.find(lines);
    EXPECT_TRUE(at != std::string::npos && at > total && text.find('\n', total + 1) + 1 == at) << text;
    EXPECT_EQ(text.substr(text.size() - more.size()), more) << text;
    r.start = ::seconds({2024, 4, 1, 20, 0, 0});
    text = printed(r, false);
    EXPECT_NE(text.find("  bursts   20:59:59  0x0111 (1 drop)"), std::string::npos) << text;
    EXPECT_NE(text.find("           21:00:01  0x0111 (2 drops, 1 error)"), std::string::npos) << text;
    EXPECT_EQ(printed(r, true).find("bursts"), std::string::npos);
}

namespace {

// tsgen's recording of seconds from start (188-byte packets), its own time packets made null packets and a
// TOT put at phase tot of every fifth second, a TDT at phase tdt two seconds after each (tenths from the
// start of the second: at 0.7 a TOT that reads 21:00:05 goes out at 21:00:05.7), each in place of the SI
// packet of its slot; the continuity counters renumbered.
Bytes phased(int seconds, int tot, int tdt, const DateTime& start = {2024, 4, 1, 21, 0, 0})
{
    tsgen::Options o;
    o.slots = seconds * tsgen::slotsPerSecond;
    o.start = start;
    Packets packets = packetsOf(tsgen::generate(o), packetSize);
    const auto pidOf = [](const Bytes& p) { return (p[1] << 8 | p[2]) & 0x1FFF; };
    for (Bytes& p : packets)
        if (pidOf(p) == pid::time)
            p = Stream().null().bytes();
    for (int s = 0; s < seconds; s++) {
        const bool isTot = s % 5 == 0, isTdt = s % 5 == 2;
        const int64_t slot = s * int64_t(tsgen::slotsPerSecond) + (isTot ? tot : tdt);
        if ((isTot || isTdt) && slot < o.slots) {
            const DateTime t = addSeconds(start, s);
            packets[size_t(slot) * tsgen::packetsPerSlot + 1] = isTot ? Stream().tot(t).bytes() : Stream().tdt(t).bytes();
        }
    }
    Continuity renumbered;
    for (Bytes& p : packets)
        if (pidOf(p) != pid::null && (p[3] & 0x10))
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | renumbered.next(pidOf(p)));
    return joined(packets);
}

// The bytes with count packets taken out from packet index at on: a gap in reception.
Bytes cut(const Bytes& data, size_t at, size_t count)
{
    Bytes out = data;
    out.erase(out.begin() + long(at * packetSize), out.begin() + long((at + count) * packetSize));
    return out;
}

}

namespace {

// Each service's rates, as JSON gives them.
std::map<int, std::vector<double>> ratesOf(const Json& j)
{
    std::map<int, std::vector<double>> rates;
    for (const Json& rate : j["rates"])
        rates[rate["service"]] = rate["mbps"].get<std::vector<double>>();
    return rates;
}

}

// A steady recording gives steady rates, second by second, however its time packets fall in the second,
// and a loss costs the second it lies in, and nothing after it. tsgen sends each service at a steady rate.
TEST(Rates, SteadyWhateverThePhaseOfTheTimePacketsAndAcrossALoss)
{
    const std::map<int, double> steady = {{0x0400, 12.453}, {0x0401, 105 * 10 * 188 * 8 / 1e6}};
    struct Case {
        const char* name;
        int tot, tdt;           // their phases, in tenths
        size_t lostFrom, lost;  // packets lost, from packet index lostFrom on
    } cases[] = {
        {"at the start of the second", 0, 0, 0, 0},
        {"the TOT late in the second, the TDT early", 7, 3, 0, 0},
        {"the TDT late, the TOT early", 2, 9, 0, 0},
        {"a loss of a quarter of a second", 7, 3, 45 * tsgen::packetsPerSlot + 500, 3000},
    };
    for (const Case& c : cases) {
        const Bytes data = cut(phased(6, c.tot, c.tdt), c.lostFrom, c.lost);
        const Json j = jsonOf(*scanned(data));
        const auto rates = ratesOf(j);
        ASSERT_EQ(rates.size(), 4u) << c.name;
        for (const auto& [service, mbps] : steady) {
            const std::vector<double>& got = rates.at(service);
            ASSERT_EQ(got.size(), 6u) << c.name << ": a figure for each second";
            for (size_t k = 0; k < got.size(); k++) {
                const bool lossIn = c.lost && k == 4;
                if (lossIn)
                    EXPECT_LT(got[k], mbps * 0.8) << c.name << ": second " << k;
                else
                    EXPECT_NEAR(got[k], mbps, mbps * 0.01) << c.name << ": second " << k << " of " << service;
            }
        }
    }
}

// The text report's time line, -b, JSON's time and the picture's heading give one span: the clock's
// reading at the first and the last packet, to the second. Here the first TOT comes 0.7 s in, so the first
// packet reads 20:59:59.3, and the last, 6.36 s in, 21:00:05.6.
TEST(Print, OneSpanInEveryForm)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    Bytes data = phased(7, 7, 3);
    data.resize((63 * tsgen::packetsPerSlot + 700) * packetSize);
    const auto r = scanned(data);
    EXPECT_NE(printed(*r, false).find("  time     2024-04-01 20:59:59 to 2024-04-01 21:00:05, 6 s (from 2 TOT and 1 TDT)\n"),
              std::string::npos)
        << printed(*r, false);
    EXPECT_NE(printed(*r, true).find(", time 20:59:59 to 21:00:05\n"), std::string::npos) << printed(*r, true);
    EXPECT_EQ(jsonOf(*r)["time"], Json::parse(R"({"first": "2024-04-01T20:59:59", "last": "2024-04-01T21:00:05"})"));
    const std::string heading = xpath(drawn(folder.path, *r, "x.ts"), "string(//*[local-name()=\"text\"][2])");
    EXPECT_EQ(heading.rfind("2024-04-01 20:59:59 to 21:00:05 (", 0), 0u) << heading;
}

// Two recordings joined, the second starting a minute earlier in broadcast time and losing packets 0.9 s
// in: the breaks at the join and the loss are one burst, as without the step; the offsets follow the file;
// the picture keeps every line and mark inside its plot, its axis the time from the first packet.
TEST(Bursts, JoinedRecordingsWhoseTimeStepsBack)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    Bytes data = phased(6, 7, 3);
    const Bytes earlier = cut(phased(6, 7, 3, {2024, 4, 1, 20, 59, 0}), 9 * tsgen::packetsPerSlot + 300, 250);
    data.insert(data.end(), earlier.begin(), earlier.end());
    const auto r = scanned(data);
    ASSERT_EQ(r->bursts.size(), 1u);
    const tsinfo::Burst& b = r->bursts[0];
    EXPECT_NEAR(b.offset, 6.5, 0.5);
    EXPECT_LE(b.seconds, 1.5);
    EXPECT_GT(b.pids.size(), 10u) << "the join breaks nearly every PID's counter";
    const auto video2 = std::find_if(b.pids.begin(), b.pids.end(), [](const auto& p) { return p.pid == 0x0211; });
    ASSERT_NE(video2, b.pids.end());
    EXPECT_EQ(video2->drops, 2u) << "at the join and at the loss";
    EXPECT_TRUE(r->steppedBack);
    EXPECT_NEAR(r->duration, 12, 0.5);
    for (const auto& [service, mbps] : ratesOf(jsonOf(*r)))
        EXPECT_EQ(mbps.size(), 12u) << service;
    EXPECT_NE(printed(*r, false).find("  time     2024-04-01 20:59:59 to 2024-04-01 20:59:05, -54 s"),
              std::string::npos)
        << printed(*r, false);

    const std::string path = drawn(folder.path, *r, "joined.ts");
    const std::string frame = "(//*[local-name()=\"rect\"][@stroke=\"#888\"])[1]";
    const double x0 = std::stod(xpath(path, "string(" + frame + "/@x)")),
                 y0 = std::stod(xpath(path, "string(" + frame + "/@y)"));
    const double x1 = x0 + std::stod(xpath(path, "string(" + frame + "/@width)")),
                 y1 = y0 + std::stod(xpath(path, "string(" + frame + "/@height)"));
    char outside[160];
    std::snprintf(outside, sizeof outside, "[@x < %g or @x + @width > %g or @y < %g or @y + @height > %g]", x0,
                  x1 + 0.05, y0, y1 + 0.05);
    EXPECT_EQ(xpath(path, "count(//*[@class=\"drop\"]/*" + std::string(outside) + ")"), "0");
    EXPECT_EQ(xpath(path, "count(//*[@class=\"drop\"])"), "1");
    ASSERT_EQ(xpath(path, "count(//*[contains(@class, \"rate\")])"), "4");
    for (int k = 1; k <= 4; k++) {
        std::istringstream points(xpath(path, "string((//*[contains(@class, \"rate\")])[" + std::to_string(k) + "]/@points)"));
        double x, y;
        char comma;
        int n = 0;
        for (; points >> x >> comma >> y; n++) {
            EXPECT_TRUE(x >= x0 && x <= x1 && y >= y0 && y <= y1) << x << "," << y;
        }
        EXPECT_EQ(n, 12) << "line " << k;
    }
    EXPECT_EQ(xpath(path, "string(//*[local-name()=\"text\"][starts-with(., \"time from\")])"),
              "time from the first packet (the broadcast time steps back)");
}

// Two services of equal rate: two lines, each a polyline of class rate, the second dashed over the first;
// the names' fonts before the generic family.
TEST(Svg, EqualRatesStayTwoLines)
{
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    auto r = drawnReport(180, true);
    r->rates[1].mbps = r->rates[0].mbps;
    const std::string path = drawn(folder.path, *r, "x.ts");
    const std::string line = "//*[local-name()=\"polyline\"]";
    EXPECT_EQ(xpath(path, "count(//*[contains(@class, \"rate\")])"), "2");
    EXPECT_EQ(xpath(path, "count(" + line + "[contains(@class, \"rate\")])"), "2");
    EXPECT_EQ(xpath(path, "string((" + line + ")[1]/@points)"), xpath(path, "string((" + line + ")[2]/@points)"));
    EXPECT_EQ(xpath(path, "count((" + line + ")[1]/@stroke-dasharray)"), "0");
    EXPECT_NE(xpath(path, "string((" + line + ")[2]/@stroke-dasharray)"), "");
    const std::string fonts = xpath(path, "string(/*/@font-family)");
    EXPECT_LT(fonts.find("Noto Sans CJK JP"), fonts.find("sans-serif")) << fonts;
    EXPECT_LT(fonts.find("IPAGothic"), fonts.find("sans-serif")) << fonts;
}

// --svg never writes over a recording: not over the file it reads, however named, nor over any other file
// that holds packets (the arguments swapped); nothing is read or written then. An old picture is replaced.
TEST(TsinfoProgram, SvgNeverReplacesARecording)
{
    Folder folder;
    const std::string& dir = folder.path;
    ASSERT_FALSE(dir.empty());
    const std::string rec = sample(dir), other = dir + "/other.ts", picture = dir + "/old.svg";
    ASSERT_TRUE(writeFile(other, Stream(204).pat(1, {{0x0400, 0x01F0}}).null(2).bytes()));
    ASSERT_EQ(symlink(rec.c_str(), (dir + "/link.ts").c_str()), 0);
    ASSERT_EQ(link(rec.c_str(), (dir + "/hard.ts").c_str()), 0);
    const std::string svg = tsinfoCommand + "--svg ";
    const std::string cd = "cd '" + dir + "' && ";
    struct Case {
        const char* name;
        std::string command, out;
        int status;
    } cases[] = {
        {"the recording itself", svg + "'" + rec + "' '" + rec + "'", rec, 2},
        {"the recording as ./", cd + svg + "./rec.ts rec.ts", "./rec.ts", 2},
        {"a symbolic link to it", cd + svg + "link.ts rec.ts", "link.ts", 2},
        {"a hard link to it", cd + svg + "hard.ts rec.ts", "hard.ts", 2},
        {"the recording read from standard input", cd + svg + "rec.ts - <rec.ts", "rec.ts", 2},
        {"another recording of three packets", cd + svg + "other.ts rec.ts", "other.ts", 2},
        {"the arguments swapped", cd + svg + "rec.ts old.svg", "rec.ts", 2},
        {"an old picture", cd + svg + "old.svg rec.ts", "", 0},
    };
    const Bytes recording = readFile(rec), three = readFile(other);
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(picture, Bytes{'<', 's', 'v', 'g', '/', '>', 'G', 'G'}));
        const Ran ran = run(dir, c.command);
        EXPECT_EQ(ran.status, c.status) << c.name;
        if (c.status) {
            EXPECT_EQ(ran.out, "") << c.name;
            EXPECT_EQ(ran.err.rfind("tsinfo: " + c.out + ": ", 0), 0u) << c.name << ": " << ran.err;
            EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << c.name << ": " << ran.err;
        } else {
            EXPECT_GT(readFile(picture).size(), 1000u) << c.name;
        }
        EXPECT_EQ(readFile(rec), recording) << c.name;
        EXPECT_EQ(readFile(other), three) << c.name;
    }
}

// A recording longer than steps of a second allow takes steps twice as long, as often as needed: here 4200 s
// of a PCR every 0.2 s, 2100 steps of two seconds, each at the PCR packets' rate.
TEST(Rates, ALongRecordingTakesLongerSteps)
{
    Stream s;
    s.pat(1, {{0x0400, 0x01F0}}).pmt(0x01F0, 0x0400, 0x01FF, {{0x02, 0x0111, {}}});
    uint8_t p[packetSize];
    for (uint64_t k = 0; k < 4200 * 5; k++) {
        fillPcrPacket(p, 0x01FF, false, 0, k * 18000, 0, nullptr, 0);
        s.packet(p);
    }
    const auto r = scanned(s.bytes());
    EXPECT_EQ(r->rateStep, 2);
    ASSERT_EQ(r->rates.size(), 1u);
    const std::vector<double>& mbps = r->rates[0].mbps;
    ASSERT_EQ(mbps.size(), 2100u);
    for (size_t k = 1; k < mbps.size(); k++)
        ASSERT_NEAR(mbps[k], 5 * 188 * 8 / 1e6, 1e-6) << k;
}
