/*
 * Builds small transport streams in memory with the generator, runs them through tsinfo::scan and
 * checks both the Report it fills and the text that tsinfo::print makes of it. Most tests take the
 * same path: a Stream or tsgen::generate gives bytes, scanned turns them into a Report, and
 * printed turns that into a string to search. The scan tests cover framing, PID counts and
 * content, broadcast time and present events, with edited sections that must not be counted. The
 * helpers keep no state between calls, so the tests do not depend on their order.
 */
#include "generator.h"
#include "scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tsbuild;

namespace {

// The caller owns the report; scan only fills it through the bare pointer. The bytes are needed
// only during the call here, so a temporary may be passed.
std::unique_ptr<tsinfo::Report> scanned(const Bytes& data)
{
    auto r = std::make_unique<tsinfo::Report>();
    tsinfo::scan(data.data(), data.size(), r.get());
    return r;
}

// 0x11 differs from the sync byte 0x47, so no byte of the junk can be taken for the start of a
// packet.
Bytes junk(size_t n) { return Bytes(n, 0x11); }

// What print writes for the file x.ts.
std::string printed(const tsinfo::Report& r, bool brief)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    tsinfo::print(out, "x.ts", r, brief);
    // Closing the stream flushes it and sets text and size to their final values, so the string
    // can be built only after this. The buffer is malloc'ed by open_memstream and is the caller's
    // to free.
    std::fclose(out);
    const std::string s(text, size);
    std::free(text);
    return s;
}

// The section with its CRC_32 made right again after an edit.
Bytes withCrc(Bytes s)
{
    // The CRC_32 covers everything but its own last four bytes, so s must hold at least four. s is
    // a copy, which leaves the caller's section as it was.
    const uint32_t crc = crc32(s.data(), s.size() - 4);
    // Most significant byte first: k = 0 stores bits 31 to 24, k = 3 stores bits 7 to 0.
    for (int k = 0; k < 4; k++)
        s[s.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return s;
}

}

TEST(Scan, FramingOfCleanJunkedCutAndBrokenStreams)
{
    // In each case leading + packets * packetLength + lost + trailing is the size of the data:
    // junk ahead and a cut-off tail give 700 + 6 * 188 + 100 = 1928, sync lost in the middle gives
    // 10 * 188 + 33 = 1913. Without packets the length is 0 and all bytes count as leading.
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
        {"sync lost in the middle", Stream().null(5).raw(junk(33)).null(5).bytes(), 188, 10, 0, 0, 33},
        {"sync lost near a cut-off end", Stream().null(5).raw(junk(33)).null(2).raw(junk(50)).bytes(), 188, 7, 0, 50, 33},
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

TEST(Scan, CountsPidsNamesTheirContentAndSpansTheBroadcastTime)
{
    // Every table here fits one packet, so the total is 1 TDT + 1 PAT + 2 PMT + 3 payload + 2 null
    // + 1 TOT = 10. Program number 0 in the PAT gives the network PID and is not a service.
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
    // The TDT and the TOT share PID 0x0014, so its two packets are one of each.
    EXPECT_EQ(r->perPid[0x0014], 2u);
    EXPECT_EQ(r->perPid[0x1FFF], 2u);
    EXPECT_EQ(r->content[0x01F0], "PMT of service 0x0400");
    EXPECT_EQ(r->content[0x0111], "MPEG-2 video of service 0x0400");
    EXPECT_EQ(r->content[0x0211], "H.264 video of service 0x0401");
    // A stream type without a name falls back to its number in hex.
    EXPECT_EQ(r->content[0x0212], "stream type 0x7E of service 0x0401");
    EXPECT_EQ(r->content[0x01FF], "PCR of services 0x0400, 0x0401");
    EXPECT_EQ(r->tdt, 1);
    EXPECT_EQ(r->tot, 1);
    EXPECT_EQ(r->firstTime.day, 29);
    EXPECT_EQ(r->firstTime.second, 58);
    EXPECT_EQ(r->lastTime.month, 3);
    EXPECT_EQ(r->lastTime.second, 3);

    const std::string text = printed(*r, false);
    // 2012 is a leap year, so 23:59:58 on 29 February to 00:00:03 on 1 March is 2 + 3 = 5 s.
    EXPECT_NE(text.find("2012-02-29 23:59:58 to 2012-03-01 00:00:03, 5 s (from 1 TOT and 1 TDT)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  0x0111           3   30.0%  MPEG-2 video of service 0x0400\n"), std::string::npos)
        << text;
}

TEST(Scan, PresentEventsOfEachServiceOfAProgrammeSchedule)
{
    tsgen::Options o;
    // The programmes last 4, 3 and 2 s, so the closing event starts at 21:00:09. Twelve seconds
    // are enough for it to go on the air and be counted as the fourth.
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
    // -1 stands for an undefined duration, which print shows as +--:--:--.
    EXPECT_EQ(first.last.duration, -1);

    const std::string text = printed(*r, false);
    for (const char* line : {"  present  service 0x0400  0x2001 2024-04-01 21:00:00 +00:00:04 \"Programme 1\"\n"
                             "                           0x2002 2024-04-01 21:00:04 +00:00:03 \"Programme 2\"\n",
                             "                           0x2004 2024-04-01 21:00:09 +--:--:-- \"Close\"\n"
                             "           service 0x0401  0x1002 2024-04-01 21:00:00 +01:00:00 \"Drama\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << text;
    // The brief form gives a service with several events as first..last(count), and one with a
    // single event as that event_id alone.
    const std::string brief = printed(*r, true);
    EXPECT_NE(brief.find("\n    present 0x0400:0x2001..0x2004(4) 0x0401:0x1002 0x0402:0x1004\n"), std::string::npos)
        << brief;
}

TEST(Scan, PresentEventsComeOnlyFromWholeCheckedCurrentPresentSections)
{
    const Event news{0x0101, {2012, 2, 29, 23, 30, 0}, 1800, "News", "Today"};
    const Bytes present = eitSection(0x0400, 1, 1, 0, news);
    Bytes notCurrent = present;
    // Clears current_next_indicator, the lowest bit of byte 5.
    notCurrent[5] &= 0xFE;
    Bytes otherStream = present;
    // Table_id 0x4F is the present/following table of another transport stream; that of the actual
    // one is 0x4E.
    otherStream[0] = 0x4F;
    Bytes badCrc = present;
    badCrc[15] ^= 1;   // the event_id, behind the CRC_32's back
    // The notCurrent and otherStream sections go through withCrc, so that only the edited field
    // can be why they are refused; badCrc keeps its old checksum on purpose. The last case is a
    // valid section whose 200 bytes of text alone exceed the 184 bytes that a packet has after its
    // header.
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
        {"longer than its packet", pid::eit, eitSection(0x0400, 1, 1, 0, {1, {2012, 1, 1, 0, 0, 0}, 60, "News", std::string(200, 'x')}), 0},
    };
    for (const Case& c : cases) {
        Stream s;
        s.section(c.pid, c.section);
        EXPECT_EQ(scanned(s.bytes())->present.size(), c.services) << c.name;
    }
}

TEST(Print, PresentEventsShowTheFirstFewHowManyMoreAndTheLast)
{
    const DateTime start{2012, 2, 29, 23, 58, 0};
    Stream s;
    // Event k starts k minutes after 23:58, so 0x2004 (k = 3) starts at 00:01 and 0x2007 (k = 6)
    // at 00:04, both on 1 March. Of the seven, print shows the first four and the last, which
    // leaves 2 more.
    for (int k = 0; k < 7; k++) {
        // The last name ends in two bytes that are not printable ASCII; print shows a dot for
        // each.
        const std::string name = k < 6 ? "Programme " + std::to_string(k + 1) : "Late\x0E\xB1";
        const Bytes section = eitSection(0x0400, 1, 1, 0, {0x2001 + k, addSeconds(start, 60 * k), 60, name, ""});
        s.section(pid::eit, section).section(pid::eit, section);
    }
    const auto r = scanned(s.bytes());
    ASSERT_EQ(r->present.size(), 1u);
    EXPECT_EQ(r->present[0].count, 7) << "a section sent again is the same event";
    const std::string text = printed(*r, false);
    EXPECT_NE(text.find("                           0x2004 2012-03-01 00:01:00 +00:01:00 \"Programme 4\"\n"
                        "                           (2 more)\n"
                        "                           0x2007 2012-03-01 00:04:00 +00:01:00 \"Late..\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(printed(*r, true).find("\n    present 0x0400:0x2001..0x2007(7)\n"), std::string::npos);
}

TEST(Scan, TimePacketsThatAreNoTdtOrTotAreNotCounted)
{
    Bytes stuffing = tdtSection({2012, 1, 1, 0, 0, 0});
    // Only the table_id changes, so the section still carries a well-formed time that must not be
    // read.
    stuffing[0] = table::stuffing;
    Bytes shortTot = totSection({2012, 1, 1, 0, 0, 0}, {});
    // A TOT's section_length counts at least 5 bytes of time, 2 of descriptor loop length and 4 of
    // CRC_32, 11 in all.
    shortTot[2] = 8;   // section_length below a TOT's least
    Stream s;
    s.section(pid::time, stuffing).section(pid::time, shortTot);
    const auto r = scanned(s.bytes());
    // Both packets still count for their PID; only the table counters stay at zero.
    EXPECT_EQ(r->perPid[pid::time], 2u);
    EXPECT_EQ(r->tdt + r->tot, 0);
}
