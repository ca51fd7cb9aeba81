// Following a broadcast whose layout changes: the streams that the tables of the learnt services name
// later are kept from the packet after the one that ends their section, those of every followed service
// with -f, none with -F; one line says what was left out.
#include "generator.h"
#include "layout.h"
#include "tempdir.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using tsbuild::Bytes;
using tsbuild::Elementary;

// The line for pids; noneLearnt: the discovery read no service's PMT.
std::string leftOutLine(const std::vector<int>& pids, bool noneLearnt = false)
{
    if (pids.empty())
        return "";
    std::string line = "pidsift: left out PIDs that the tables named after the analysed start:";
    for (size_t k = 0; k < pids.size() && k < 16; k++) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s 0x%04X", k ? "," : "", pids[k]);
        line += hex;
    }
    if (pids.size() > 16)
        line += " and " + std::to_string(pids.size() - 16) + " more";
    return line + (noneLearnt ? " (give -s 2 to learn them before the copy; -f keeps them)" : " (-f keeps them)");
}

Bytes firstPmtNaming(int pid) { return tsbuild::pmtSection(0x5C38, 0x01FF, {{0x0F, pid, {}}}, {}, 1); }

std::vector<Elementary> firstWith(std::vector<Elementary> more)
{
    std::vector<Elementary> streams = firstStreams;
    streams.insert(streams.end(), more.begin(), more.end());
    return streams;
}

const std::set<int> mode0Kept = {0x01F0, 0x01FF, 0x0111, 0x0112, 0x01F1, 0x01EF, 0x0121, 0x0122, 0x01F2, 0x01DF, 0x0131};
const std::set<int> mode1Kept = {0x01F0, 0x01FF, 0x0111, 0x0112};
const std::set<int> mode2Kept = {0x01F1, 0x01EF, 0x0121, 0x0122};
std::set<int> mode16Kept()
{
    std::set<int> kept = mode0Kept;
    kept.insert({0x1FC8, 0x1FCF, 0x1FCA});
    return kept;
}

LayoutChange addedAudio()
{
    LayoutChange c;
    c.first = firstWith({{0x0F, 0x0113, {}}});
    return c;
}

LayoutChange newService()
{
    LayoutChange c;
    c.fourthService = true;
    return c;
}

const std::vector<Naming> newServiceNames = {{0x01F3, 0x0000}, {0x0151, 0x01F3}, {0x0152, 0x01F3}};

struct Case {
    const char* name;
    LayoutChange change;
    std::vector<std::string> args;   // besides -i and -o
    std::set<int> kept;              // what the discovery keeps
    std::vector<Naming> named;       // what the tables name later on, for this mode
    int packetLength = 188;
};

// The flags that ask for each keeping.
const struct {
    Keeping keeping;
    std::vector<std::string> flags;
    char prefix;   // of its files
} keepings[] = {{Keeping::none, {"-F"}, 'n'}, {Keeping::learned, {}, 'l'}, {Keeping::all, {"-f"}, 'a'}};

std::vector<Case> cases()
{
    LayoutChange spanning = addedAudio();
    spanning.firstInfo = tsbuild::descriptor(0xC1, Bytes(200, 0x5A));
    LayoutChange moved;
    moved.second = {{0x02, 0x0123, {}}, {0x0F, 0x0122, {}}};
    LayoutChange oneSeg;
    oneSeg.oneSeg = {{0x1B, 0x1FCA, {}}, {0x0F, 0x1FCB, {}}};
    LayoutChange decoys;
    Bytes notCurrent = firstPmtNaming(0x0162);
    notCurrent[5] &= 0xFE;   // current_next_indicator 0
    Bytes otherTable = firstPmtNaming(0x0163);
    otherTable[0] = 0x03;
    Bytes badCrc = firstPmtNaming(0x0161);
    badCrc.back() ^= 1;
    decoys.decoys = {badCrc, resealed(notCurrent), resealed(otherTable)};
    decoys.alsoCarried = {0x0161, 0x0162, 0x0163};
    LayoutChange many;
    std::vector<Naming> manyNames;
    for (int pid = 0x0160; pid < 0x0174; pid++) {
        many.first.push_back({0x0F, pid, {}});
        manyNames.push_back({pid, 0x01F0});
    }
    LayoutChange none;
    none.atSecond = -1;

    return {
        {"an added audio stream, mode 0", addedAudio(), {"-m", "0", "-s", "1"}, mode0Kept, {{0x0113, 0x01F0}}},
        {"an added audio stream, mode 1", addedAudio(), {"-m", "1", "-s", "1"}, mode1Kept, {{0x0113, 0x01F0}}},
        {"a new service, mode 0", newService(), {"-m", "0", "-s", "1"}, mode0Kept, newServiceNames},
        {"a new service, mode 0, 204-byte packets", newService(), {"-m", "0", "-s", "1"}, mode0Kept, newServiceNames, 204},
        {"a new service, mode 16 cut", newService(), {"-m", "16", "-s", "1", "-c", "2,3"}, mode16Kept(), newServiceNames},
        {"a new service, mode 1 keeps its own", newService(), {"-m", "1", "-s", "1"}, mode1Kept, {}},
        {"a moved video, mode 2", moved, {"-m", "2", "-s", "1"}, mode2Kept, {{0x0123, 0x01F1}}},
        {"a PMT over two packets", spanning, {"-m", "1", "-s", "1"}, mode1Kept, {{0x0113, 0x01F0}}},
        {"the one-segment service, mode 16", oneSeg, {"-m", "16", "-s", "1", "-c", "100"}, mode16Kept(), {{0x1FCB, 0x1FC8}}},
        {"the one-segment service, mode 0", oneSeg, {"-m", "0", "-s", "1"}, mode0Kept, {}},
        {"decoys: bad CRC_32, not current, another table", decoys, {"-m", "1", "-s", "1"}, mode1Kept, {}},
        {"more than sixteen left out", many, {"-m", "1", "-s", "1"}, mode1Kept, manyNames},
        {"no -s: nothing learnt", none, {"-m", "1"}, {0x01F0},
         {{0x01FF, 0x01F0, true, false}, {0x0111, 0x01F0, true, false}, {0x0112, 0x01F0, true, false}}},
    };
}

// The input packet that each piece of a copy with -F begins with: the pieces' sizes counted back
// through the filter.
std::vector<size_t> pieceStarts(const Layout& l, const std::set<int>& kept, const std::vector<Bytes>& pieces)
{
    const size_t length = static_cast<size_t>(l.stream.packetLength());
    std::vector<size_t> starts;
    size_t written = 0, next = 0;
    for (size_t i = 0; i * length < l.stream.bytes().size() && next < pieces.size(); i++) {
        const int pid = (l.stream.bytes()[i * length + 1] & 0x1F) << 8 | l.stream.bytes()[i * length + 2];
        if (pid > 0xFF && !kept.count(pid))
            continue;
        if (written == 0) {
            starts.push_back(i);
            written = pieces[next++].size() / length;
        }
        written--;
    }
    return starts;
}

TEST(Follow, KeepsWhatTheTablesNameLaterOnAndTellsWhatWasLeftOut)
{
    for (const Case& c : cases()) {
        const Layout l = layout(6, c.change, c.packetLength);
        TempDir dir;
        const std::string in = dir.path("in.ts");
        ASSERT_TRUE(l.stream.write(in)) << c.name;
        std::vector<Bytes> pieces[3];
        for (size_t k = 0; k < 3; k++) {
            std::vector<std::string> args = keepings[k].flags;
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"-i", in, "-o", dir.path(std::string(1, keepings[k].prefix) + ".ts")});
            std::string errors;
            ASSERT_EQ(runTool(args, &errors), 0) << c.name;
            const bool noS = std::find(c.args.begin(), c.args.end(), "-s") == c.args.end();
            expectLine(errors, leftOutLine(expectedCopy(l, c.kept, c.named, keepings[k].keeping).leftOut, noS), c.name);
            for (const std::string& name : dir.files())
                if (name[0] == keepings[k].prefix)
                    pieces[k].push_back(tsbuild::readFile(dir.path(name)));
        }
        // With -F the pieces hold what the discovery kept; otherwise the same cuts and what is followed.
        const std::vector<size_t> starts = pieceStarts(l, c.kept, pieces[0]);
        ASSERT_EQ(starts.size(), pieces[0].size()) << c.name;
        for (size_t k = 0; k < 3; k++) {
            ASSERT_EQ(pieces[k].size(), starts.size()) << c.name << " " << keepings[k].prefix;
            for (size_t p = 0; p < starts.size(); p++) {
                const size_t end = p + 1 < starts.size() ? starts[p + 1] : SIZE_MAX;
                EXPECT_EQ(pieces[k][p], expectedCopy(l, c.kept, c.named, keepings[k].keeping, starts[p], end).bytes)
                    << c.name << ", piece " << p << ", files " << keepings[k].prefix;
            }
        }
    }
}

// The last of -f and -F counts, given alone or in a cluster.
TEST(Follow, TheLastOfTheTwoFlagsCounts)
{
    const Layout l = layout(6, addedAudio());
    TempDir dir;
    const std::string in = dir.path("in.ts");
    ASSERT_TRUE(l.stream.write(in));
    const struct {
        std::vector<std::string> flags;
        Keeping keeping;
    } cases[] = {
        {{"-fF"}, Keeping::none}, {{"-Ff"}, Keeping::all},       {{"-F", "-f"}, Keeping::all},
        {{"-f", "-F"}, Keeping::none}, {{"-eF"}, Keeping::none}, {{"-Fm1"}, Keeping::none},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.flags;
        if (c.flags[0] != "-Fm1")
            args.insert(args.end(), {"-m", "1"});
        args.insert(args.end(), {"-s", "1", "-i", in, "-o", dir.path("out.ts")});
        std::string errors;
        ASSERT_EQ(runTool(args, &errors), 0) << args[0];
        const Copy expected = expectedCopy(l, mode1Kept, {{0x0113, 0x01F0}}, c.keeping);
        EXPECT_EQ(tsbuild::readFile(dir.path("out.ts")), expected.bytes) << args[0];
        expectLine(errors, leftOutLine(expected.leftOut), args[0].c_str());
    }
}

// When the discovery's walk fills the keep list before the PMT PIDs' turn, the services it learnt keep
// their PMTs by default, from the first PAT on, in the modes whose PAT is followed; with -F they are
// left out and said so.
TEST(Follow, LearntServicesKeepTheirPmtsWhenTheKeepListIsFull)
{
    // Five services whose PMTs name 155 PIDs in all, and a null packet, ten times a second.
    std::vector<tsbuild::PatEntry> services;
    std::vector<Bytes> pmts;
    std::vector<int> pmtPids;
    for (int n = 0; n < 5; n++) {
        std::vector<Elementary> streams;
        for (int k = 0; k < 30; k++)
            streams.push_back({0x0D, 0x1000 + 0x40 * n + k, {}});
        services.push_back({0x5C40 + n, 0x0200 + n});
        pmts.push_back(tsbuild::pmtSection(0x5C40 + n, 0x1000 + 0x40 * n + 0x3F, streams));
        pmtPids.push_back(0x0200 + n);
    }
    tsbuild::Stream s;
    for (int tenth = 0; tenth < 20; tenth++) {
        s.pat(0x7FE0, services);
        for (int n = 0; n < 5; n++)
            s.section(0x0200 + n, pmts[static_cast<size_t>(n)]);
        s.null();
    }
    TempDir dir;
    const std::string in = dir.path("in.ts");
    ASSERT_TRUE(s.write(in));
    // What a copy holds: the packets on PIDs up to 0x00FF, and with pmts the PMTs'.
    const auto copy = [&s](bool pmts) {
        Bytes b;
        for (size_t at = 0; at < s.bytes().size(); at += tsbuild::packetSize) {
            const int pid = (s.bytes()[at + 1] & 0x1F) << 8 | s.bytes()[at + 2];
            if (pid <= 0xFF || (pmts && pid != 0x1FFF))
                b.insert(b.end(), s.bytes().begin() + static_cast<long>(at), s.bytes().begin() + static_cast<long>(at + tsbuild::packetSize));
        }
        return b;
    };
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-m", "0"}, {"-m", "16", "-c", "100"}}) {
        for (const auto& k : keepings) {
            std::vector<std::string> args = k.flags;
            args.insert(args.end(), mode.begin(), mode.end());
            args.insert(args.end(), {"-s", "1", "-i", in, "-o", dir.path("out.ts")});
            std::string errors;
            ASSERT_EQ(runTool(args, &errors), 0) << mode[1] << " " << k.prefix;
            const bool kept = k.keeping != Keeping::none;
            EXPECT_EQ(errors, kept ? "" : leftOutLine(pmtPids) + "\n") << mode[1] << " " << k.prefix;
            EXPECT_TRUE(tsbuild::readFile(dir.path("out.ts")) == copy(kept)) << mode[1] << " " << k.prefix;
        }
    }
}

// The PIDs of the packets of a copy.
std::set<int> pidsOf(const Bytes& copy, int length)
{
    std::set<int> pids;
    for (size_t at = 0; at + 3 <= copy.size(); at += static_cast<size_t>(length))
        pids.insert((copy[at + 1] & 0x1F) << 8 | copy[at + 2]);
    return pids;
}

// Real broadcasters' PMTs span two packets, their last streams in the second one. The recorder's command
// line keeps every stream of the services it asks for, and so do -F and -f, and nothing is said.
TEST(Follow, PmtsOfTwoPacketsKeepEveryStream)
{
    // HD service n (1 to 3): PMT 0x01EF + n; video, audio, two caption and nine data streams.
    const auto serviceStreams = [](int n) {
        std::set<int> pids = {0x01EF + n, 0x01FF, n << 8 | 0x11, n << 8 | 0x12, n << 8 | 0x30, n << 8 | 0x38};
        for (int k = 0; k < 9; k++)
            pids.insert(n << 8 | (0x40 + k));
        return pids;
    };
    for (const int length : {188, 204}) {
        tsgen::Options o;
        o.slots = 30;
        o.packetLength = length;
        o.fullTables = true;
        TempDir dir;
        const std::string in = dir.path("in.ts");
        ASSERT_TRUE(tsbuild::writeFile(in, tsgen::generate(o)));
        const struct {
            std::vector<std::string> args;
            std::vector<int> services;
        } cases[] = {
            {{"-m", "0", "-s", "1"}, {1, 2, 3}},
            {{"-m", "2", "-s", "1"}, {2}},
            {{"-m", "16", "-s", "1", "-c", "100"}, {1, 2, 3}},
        };
        for (const auto& c : cases) {
            const std::string what = c.args[1] + ", " + std::to_string(length) + "-byte packets";
            Bytes copies[3];
            for (size_t k = 0; k < 3; k++) {
                std::vector<std::string> args = keepings[k].flags;
                args.insert(args.end(), c.args.begin(), c.args.end());
                args.insert(args.end(), {"-i", in, "-o", dir.path("out.ts")});
                std::string errors;
                ASSERT_EQ(runTool(args, &errors), 0) << what;
                EXPECT_EQ(errors, "") << what << " " << keepings[k].prefix;
                copies[k] = tsbuild::readFile(dir.path("out.ts"));
            }
            EXPECT_TRUE(copies[1] == copies[0]) << what << ": the default and -F differ";
            EXPECT_TRUE(copies[2] == copies[0]) << what << ": -f and -F differ";
            const std::set<int> written = pidsOf(copies[0], length);
            for (int n : c.services)
                for (int pid : serviceStreams(n))
                    EXPECT_TRUE(written.count(pid)) << what << ": 0x" << std::hex << pid;
        }
    }
}

} // namespace
