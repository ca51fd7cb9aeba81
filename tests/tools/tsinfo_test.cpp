#include "scan.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tsbuild;

namespace {

std::unique_ptr<tsinfo::Report> scanned(const Bytes& data)
{
    auto r = std::make_unique<tsinfo::Report>();
    tsinfo::scan(data.data(), data.size(), r.get());
    return r;
}

Bytes junk(size_t n) { return Bytes(n, 0x11); }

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
    EXPECT_EQ(r->firstTime.day, 29);
    EXPECT_EQ(r->firstTime.second, 58);
    EXPECT_EQ(r->lastTime.month, 3);
    EXPECT_EQ(r->lastTime.second, 3);

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    tsinfo::print(out, "x.ts", *r, false);
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    EXPECT_NE(printed.find("2012-02-29 23:59:58 to 2012-03-01 00:00:03, 5 s (from 1 TOT and 1 TDT)"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("  0x0111           3   30.0%  MPEG-2 video of service 0x0400\n"), std::string::npos)
        << printed;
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
