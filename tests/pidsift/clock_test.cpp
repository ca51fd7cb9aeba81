// The broadcast clock: which time packets it believes, how it measures the PAT rate between them, and
// the cuts a damaged time packet can no longer throw.
#include "clock.h"
#include "multiplex.h"
#include "tempdir.h"
#include "tool.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using tsbuild::Bytes;
using tsbuild::Stream;

constexpr int64_t t0 = 383920496;   // 2012-02-29 12:34:56
constexpr int64_t noTime = INT64_MIN;

TEST(BroadcastClock, BelievesTimePacketsThatAgreeAndMovesOnOthers)
{
    struct Step {
        int pats;          // PAT packets first
        int64_t time;      // then a time packet this many seconds after t0, unless noTime
        int64_t elapsed;   // the reading after both
        bool moves = true; // what the time packet gives
    };
    const struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"before any time packet, ten PATs a second", {{25, noTime, 2}}},
        {"seven tenths before the first time packet carry up", {{17, 0, 2}, {10, noTime, 3}}},
        {"a first time packet that opens the input", {{0, 0, 0}, {9, noTime, 0}, {1, noTime, 1}}},
        {"agreeing time packets measure the rate", {{10, 0, 1}, {20, 10, 11}, {4, noTime, 13}}},
        {"half a second a PAT still agrees", {{10, 0, 1}, {2, 1, 2}, {3, noTime, 3}}},
        {"a gap in reception: more than half a second a PAT moves the clock and keeps the rate",
         {{10, 0, 1}, {10, 1, 2}, {3, 121, 122}, {10, noTime, 123}}},
        {"a rate of 1 s in 49 PATs, times 49, is below a second",
         {{0, 0, 0}, {49, 1, 1}, {49, noTime, 1}, {1, noTime, 2}}},
        {"a TDT and a TOT of the same second", {{10, 0, 1}, {20, 10, 11}, {0, 10, 11, false}, {4, noTime, 13}}},
        {"the same second later changes nothing",
         {{10, 0, 1}, {20, 10, 11}, {4, noTime, 13}, {0, 10, 13, false}, {2, noTime, 14}}},
        {"a jump forward moves the clock and keeps the rate",
         {{10, 0, 1}, {20, 10, 11}, {4, noTime, 13}, {2, 1000000, 1000001}, {4, noTime, 1000003}}},
        {"a time packet with no PAT since the latest moves the clock and keeps the rate",
         {{10, 0, 1}, {20, 10, 11}, {0, 12, 13}, {4, noTime, 15}}},
        {"a step back resets the rate to ten PATs a second",
         {{10, 0, 1}, {20, 10, 11}, {4, noTime, 13}, {0, 5, 6}, {10, noTime, 7}}},
        {"a damaged date and back", {{10, 0, 1}, {20, 10, 11}, {2, 1000000, 1000001}, {2, 11, 12}, {10, noTime, 13}}},
    };
    for (const Case& c : cases) {
        BroadcastClock clock;
        for (size_t k = 0; k < c.steps.size(); k++) {
            const Step& step = c.steps[k];
            for (int pat = 0; pat < step.pats; pat++)
                clock.countPat();
            if (step.time != noTime) {
                EXPECT_EQ(clock.timePacket(t0 + step.time), step.moves) << c.name << ", step " << k + 1;
            }
            EXPECT_EQ(clock.elapsed(), step.elapsed) << c.name << ", step " << k + 1;
        }
    }
}

// The reading in tenths, which carries the PATs before the first time packet back exactly.
TEST(BroadcastClock, ReadsTenths)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int64_t>> steps;   // PAT packets, then a time packet unless noTime
        int64_t tenths;
    } cases[] = {
        {"before any time packet, a tenth a PAT", {{25, noTime}}, 25},
        {"seven tenths before the first time packet stay seven", {{17, 0}}, 17},
        {"and ten PATs a second after it", {{17, 0}, {13, noTime}}, 30},
        {"a rate of 1 s in 30 PATs", {{10, 0}, {30, 1}, {15, noTime}}, 25},
        {"a step back", {{10, 0}, {20, 10}, {0, 5}, {3, noTime}}, 63},
    };
    for (const Case& c : cases) {
        BroadcastClock clock;
        for (const auto& [pats, time] : c.steps) {
            for (int pat = 0; pat < pats; pat++)
                clock.countPat();
            if (time != noTime)
                clock.timePacket(t0 + time);
        }
        EXPECT_EQ(clock.elapsedTenths(), c.tenths) << c.name;
    }
}

// The time packets that end a second of a recording; second counts from 2026-12-16 21:00:00.
using SecondEnds = std::function<void(Stream&, int second)>;

tsbuild::DateTime secondAt(int second) { return tsbuild::addSeconds({2026, 12, 16, 21, 0, 0}, second); }

// Seconds of a recording in which the tuner delivered nothing: from first, up to before last.
struct Gap {
    int first = 0, last = 0;
};

// Ten PATs a second, each with the first service's PMT and packets, and the time packets that end each
// second, but for the seconds of the gap.
Stream recording(int seconds, const SecondEnds& ends, Gap gap = {})
{
    Stream s;
    for (int second = 0; second < seconds; second++) {
        if (second >= gap.first && second < gap.last)
            continue;
        for (int tenth = 0; tenth < 10; tenth++) {
            s.pat(0x7FE0, {{0, 0x0010}, {0x5C38, 0x01F0}}).pmt(0x01F0, 0x5C38, 0x01FF, firstStreams);
            s.payload(0x0111, 3).payload(0x0112).payload(0x01FF).null();
        }
        ends(s, second);
    }
    return s;
}

// A time section sent with one bit of its date flipped, eleven years on (4096 days in the MJD), and flagged
// with transport_error_indicator when the tuner saw the damage.
void damaged(Stream& s, Bytes section, bool flagged)
{
    section[3] ^= 0x10;
    uint8_t p[tsbuild::packetSize];
    tsbuild::fillSection(p, tsbuild::pid::time, s.continuity().next(tsbuild::pid::time), section.data(), section.size());
    if (flagged)
        p[1] |= 0x80;
    s.packet(p);
}

// The regular time packets, with the given second's replaced.
SecondEnds replacing(int replaced, const std::function<void(Stream&, const tsbuild::DateTime&)>& sent)
{
    return [replaced, sent](Stream& s, int second) {
        if (second == replaced)
            sent(s, secondAt(second));
        else
            secondEnds(s, second);
    };
}

// PAT packets in each of the files, in order.
std::vector<int> patsIn(const TempDir& dir, const std::vector<std::string>& names)
{
    std::vector<int> counts;
    for (const std::string& name : names) {
        const Bytes bytes = tsbuild::readFile(dir.path(name));
        int pats = 0;
        for (size_t at = 0; at + tsbuild::packetSize <= bytes.size(); at += tsbuild::packetSize)
            pats += ((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]) == tsbuild::pid::pat;
        counts.push_back(pats);
    }
    return counts;
}

// A recording of ten PATs a second whose clock reads one second at the end of its first: the k-th
// PAT packet comes at k tenths of a second, and a cut due at n seconds opens its piece with PAT 10n.
TEST(BroadcastClock, CutsOnlyWhereTheBroadcastTimeSays)
{
    const auto tdtDamaged = [](bool flagged) {
        return replacing(4, [flagged](Stream& s, const tsbuild::DateTime& at) {
            damaged(s, tsbuild::tdtSection(at), flagged);
        });
    };
    const struct Case {
        const char* name;
        int seconds;
        SecondEnds ends;
        std::string marks;
        std::vector<int> patsPerPiece;
        Gap gap = {};
    } cases[] = {
        {"regular time packets", 10, secondEnds, "3", {29, 71}},
        {"a TDT flagged with transport_error_indicator, eleven years on", 10, tdtDamaged(true), "3", {29, 71}},
        {"a TOT with a wrong CRC_32, eleven years on", 10,
         replacing(5, [](Stream& s, const tsbuild::DateTime& at) {
             damaged(s, tsbuild::totSection(at, tsbuild::japanTimeOffset()), false);
         }),
         "3", {29, 71}},
        {"an unflagged TDT eleven years on, after the listed lengths: one cut at it", 10, tdtDamaged(false), "3",
         {29, 21, 50}},
        {"a TDT and a TOT of the same second every five seconds", 12,
         [](Stream& s, int second) {
             if (second % 5 == 0)
                 s.tdt(secondAt(second)).tot(secondAt(second));
         },
         "7", {69, 51}},
        // Nothing from 21:00:03 to 21:02:03: the first time packet after the gap comes ten PATs after the
        // last before it, 121 s later. The cut due at 127 s opens its piece with the 40th PAT after the gap.
        {"a gap of two minutes in reception, a cut after it", 131, secondEnds, "127", {69, 41}, {3, 123}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(recording(c.seconds, c.ends, c.gap).write(dir.path("in.ts"))) << c.name;
        ASSERT_EQ(runTool({"-m", "16", "-s", "1", "-c", c.marks, "-i", dir.path("in.ts"), "-o", dir.path("a.ts")}),
                  0)
            << c.name;
        std::vector<std::string> pieces = dir.files();
        pieces.erase(std::remove(pieces.begin(), pieces.end(), "in.ts"), pieces.end());
        std::vector<std::string> inOrder = {"a.ts"};
        for (size_t k = 2; k <= c.patsPerPiece.size(); k++)
            inOrder.push_back("a" + std::to_string(k) + ".ts");
        std::vector<std::string> expected = inOrder;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pieces, expected) << c.name;
        if (pieces == expected) {
            EXPECT_EQ(patsIn(dir, inOrder), c.patsPerPiece) << c.name;
        }
    }
}

} // namespace
