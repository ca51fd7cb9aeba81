#include "countedlist.h"
#include "output.h"
#include "status.h"
#include "tempdir.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tsbuild::DateTime;
using tsbuild::Stream;

constexpr int video = 0x0111;
constexpr int audio = 0x0112;
const DateTime nine = {2012, 2, 29, 21, 0, 0};

// Each comma-separated name prefixed with the directory.
std::string inDir(const TempDir& dir, const std::string& names)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t comma = names.find(',', start);
        out += dir.path(names.substr(start, comma - start));
        if (comma == std::string::npos)
            return out;
        out += ',';
        start = comma + 1;
    }
}

int runOn(const std::string& input, const std::vector<int>& keep, const std::string& names,
          const std::vector<int>& marks)
{
    countedList::storage<countedList::keepCapacity> keepList = {0};
    countedList::storage<countedList::markCapacity> markList = {0};
    for (int pid : keep)
        countedList::append(keepList, countedList::keepCapacity, pid);
    for (int mark : marks)
        countedList::append(markList, countedList::markCapacity, mark);
    Input opened;
    opened.open(input.c_str());
    return PMToutput(keepList, opened, names.c_str(), markList);
}

// The files the writer made in dir, sorted.
std::vector<std::string> outputsIn(const TempDir& dir)
{
    std::vector<std::string> names = dir.files();
    names.erase(std::remove(names.begin(), names.end(), "in.ts"), names.end());
    return names;
}

class Output : public testing::Test {
protected:
    TempDir dir;

    // Runs the writer on stream (written to in.ts) with the keep list and marks; names are
    // relative to the test's directory.
    int run(const Stream& stream, const std::vector<int>& keep, const std::string& names,
            const std::vector<int>& marks = {})
    {
        if (!stream.write(dir.path("in.ts")))
            return -1;
        return runOn(dir.path("in.ts"), keep, inDir(dir, names), marks);
    }

    // The PID of each packet of an output file.
    std::vector<int> pids(const std::string& name, int length = 188) const
    {
        const tsbuild::Bytes bytes = tsbuild::readFile(name[0] == '/' ? name : dir.path(name));
        std::vector<int> out;
        for (size_t at = 0; at + length <= bytes.size(); at += length)
            out.push_back((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]);
        return out;
    }

    std::vector<std::string> outputs() const { return outputsIn(dir); }
};

// count packets: PAT, then video.
Stream& patsWithVideo(Stream& s, int count)
{
    for (int k = 0; k < count; k++)
        s.pat(1, {{0x5C38, 0x01F0}}).payload(video);
    return s;
}

TEST_F(Output, KeepsLowPidsAlwaysAndHighPidsOnlyOnTheKeepList)
{
    Stream s;
    s.pat(1, {{0x5C38, 0x01F0}}).payload(0x00FF).payload(0x0100).payload(video).payload(audio).null();
    s.tot(nine).payload(0x1FC8);
    ASSERT_EQ(run(s, {video, 0x1FFF}, "a.ts,b.ts", {}), PassResult::done);
    EXPECT_EQ(outputs(), std::vector<std::string>{"a.ts"});
    EXPECT_EQ(pids("a.ts"), (std::vector<int>{0x0000, 0x00FF, video, 0x1FFF, 0x0014}));
}

TEST_F(Output, CopiesPacketsByteForByteIn204ByteStreams)
{
    Stream s(204);
    s.raw({0x00, 0x12, 0x34}).pat(1, {{0x5C38, 0x01F0}}).payload(video, 3).payload(audio);
    ASSERT_EQ(run(s, {video}, "a.ts"), PassResult::done);
    const tsbuild::Bytes in = s.bytes();
    const tsbuild::Bytes expected(in.begin() + 3, in.begin() + 3 + 4 * 204);
    EXPECT_EQ(tsbuild::readFile(dir.path("a.ts")), expected);
}

TEST_F(Output, InputWithoutPacketsGivesAnEmptyFirstFile)
{
    Stream s;
    s.raw({1, 2, 3});
    ASSERT_EQ(run(s, {}, "a.ts,b.ts", {1}), PassResult::done);
    EXPECT_EQ(outputs(), std::vector<std::string>{"a.ts"});
    EXPECT_TRUE(tsbuild::readFile(dir.path("a.ts")).empty());
}

// Without time packets the clock runs one second per ten PAT packets. No piece takes a name that an
// earlier one took: every packet stays in one of them.
TEST_F(Output, NamesThePiecesFromTheList)
{
    const struct Case {
        const char* names;
        std::vector<int> marks;
        std::vector<std::string> files;
    } cases[] = {
        {"a.ts", {1, 1}, {"a.ts", "a2.ts", "a3.ts"}},
        {"a.ts,b.ts", {1, 1}, {"a.ts", "b.ts", "b2.ts"}},
        {"x.ts,x.ts,y.ts", {1, 1, 1}, {"x.ts", "x2.ts", "y.ts", "y2.ts"}},
        {"rec", {1}, {"rec", "rec2"}},
        {"rec2.ts,rec.ts", {1, 1, 1}, {"rec.ts", "rec2.ts", "rec3.ts", "rec4.ts"}},
        {"a.ts,b.ts,a.ts", {1, 1, 1}, {"a.ts", "a2.ts", "a3.ts", "b.ts"}},
        {"a3.ts,a.ts", {1, 1, 1}, {"a.ts", "a2.ts", "a3.ts", "a4.ts"}},
        {"a2.ts,a.ts,a.ts", {1, 1}, {"a.ts", "a2.ts", "a3.ts"}},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        Stream s;
        patsWithVideo(s, 10 * static_cast<int>(c.marks.size()) + 5);
        ASSERT_TRUE(s.write(fresh.path("in.ts")));
        ASSERT_EQ(runOn(fresh.path("in.ts"), {video}, inDir(fresh, c.names), c.marks), PassResult::done) << c.names;
        EXPECT_EQ(outputsIn(fresh), c.files) << c.names;
        size_t written = 0;
        for (const std::string& name : outputsIn(fresh))
            written += tsbuild::readFile(fresh.path(name)).size();
        EXPECT_EQ(written, s.bytes().size()) << c.names;
    }
}

// The worked example of the clock: 23 PAT packets (elapsed 2 at the 23rd), a TOT at 21:00:05
// (start 21:00:03, elapsed 2), 46 PAT packets at a tenth of a second each (elapsed 6), 4 more (7),
// a TOT at 21:00:10 after 50 (7), then 30 PAT packets at 5 s / 50 each (10). The packet that
// reaches a mark opens the next piece.
TEST_F(Output, CutsWhereTheBroadcastClockReachesEachMark)
{
    Stream s;
    s.payload(video);
    for (int k = 0; k < 23; k++)
        s.pat(1, {});
    s.tot({2012, 2, 29, 21, 0, 5});
    for (int k = 0; k < 50; k++)
        s.pat(1, {});
    s.tot({2012, 2, 29, 21, 0, 10});
    for (int k = 0; k < 30; k++)
        s.pat(1, {});
    ASSERT_EQ(run(s, {video}, "a.ts", {2, 4, 1, 3}), PassResult::done);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.ts", "a2.ts", "a3.ts", "a4.ts", "a5.ts"}));
    EXPECT_EQ(pids("a.ts").size(), 1u + 19);          // 2 at the 20th PAT, before any time packet
    EXPECT_EQ(pids("a2.ts").size(), 4u + 1 + 39);     // 6 at the 40th PAT after the TOT
    EXPECT_EQ(pids("a3.ts").size(), 10u);             // still 6 at the 46th, 7 at the 50th
    EXPECT_EQ(pids("a4.ts").size(), 1u + 1 + 29);     // the second TOT keeps 7
    EXPECT_EQ(pids("a5.ts").size(), 1u);              // 10 at the 30th PAT after it
}

// Wherever the recording begins against the time packets' cadence, each cut comes within a second of
// its mark: the clock counts a tenth of a second per PAT packet until two time packets have measured
// the rate. Ten PATs a second, a TOT every 5 s, marks 3 and 5 (cuts due at 3 s and 8 s).
TEST(OutputClock, CutsOnTimeWhateverTheStartPhase)
{
    const struct Case {
        int patsBeforeTime;   // PAT packets before the first time packet
        int firstCut;         // the PAT packet, counted from 0 at the recording's start, that opens a2.ts
        int secondCut;        // the one that opens a3.ts
    } cases[] = {
        {0, 29, 79},    // the time packet opens the recording
        {1, 30, 80},
        {5, 34, 84},
        {7, 26, 76},    // the start time is reckoned a second earlier: 7 tenths carry up
        {10, 29, 79},
        {23, 32, 82},
        {49, 29, 78},   // the first cut before any time packet
    };
    const int due[] = {3, 8};
    for (const Case& c : cases) {
        // The broadcast time of each packet, in tenths of a second from the recording's start.
        std::vector<int> tenths;
        Stream s;
        for (int pat = 0; pat < c.patsBeforeTime + 100; pat++) {
            const int sinceTime = pat - c.patsBeforeTime;
            if (sinceTime >= 0 && sinceTime % 50 == 0) {
                s.tot(tsbuild::addSeconds(nine, sinceTime / 10));
                tenths.push_back(pat);
            }
            s.pat(1, {});
            tenths.push_back(pat);
        }
        TempDir fresh;
        ASSERT_TRUE(s.write(fresh.path("in.ts")));
        ASSERT_EQ(runOn(fresh.path("in.ts"), {}, fresh.path("a.ts"), {3, 5}), PassResult::done);
        ASSERT_EQ(outputsIn(fresh), (std::vector<std::string>{"a.ts", "a2.ts", "a3.ts"})) << c.patsBeforeTime;
        const size_t first = tsbuild::readFile(fresh.path("a.ts")).size() / 188;
        const size_t second = first + tsbuild::readFile(fresh.path("a2.ts")).size() / 188;
        const int cuts[] = {tenths[first], tenths[second]};
        EXPECT_EQ(cuts[0], c.firstCut) << c.patsBeforeTime;
        EXPECT_EQ(cuts[1], c.secondCut) << c.patsBeforeTime;
        for (int k = 0; k < 2; k++)
            EXPECT_LT(std::abs(cuts[k] - 10 * due[k]), 10) << c.patsBeforeTime << ", cut " << k + 1;
    }
}

TEST_F(Output, PacketsOnTheTimePidThatHoldNoTimeLeaveTheClockAlone)
{
    Stream s;
    for (int k = 0; k < 5; k++)
        s.pat(1, {});
    s.section(0x0014, {0x72, 0x70, 0x00});   // a stuffing section
    s.section(0x0014, {0x70, 0x70, 0x04, 0, 0, 0, 0, 0});   // a TDT of the wrong length
    for (int k = 0; k < 5; k++)
        s.pat(1, {});
    ASSERT_EQ(run(s, {}, "a.ts", {1}), PassResult::done);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.ts", "a2.ts"}));
    EXPECT_EQ(pids("a.ts").size(), 5u + 2 + 4);   // written, and the tenth PAT makes the second
    EXPECT_EQ(pids("a2.ts").size(), 1u);
}

// Past the listed marks the output is cut at each twelve hours from the start, once each.
TEST_F(Output, CutsEveryTwelveHoursAfterTheLastMark)
{
    auto at = [](int seconds) { return tsbuild::addSeconds(nine, seconds); };
    Stream s;
    for (int k = 0; k < 10; k++)
        s.pat(1, {});
    s.tot(at(0));                         // elapsed 1
    for (int k = 0; k < 10; k++)
        s.pat(1, {});
    s.tot(at(20));                        // elapsed 21: the listed mark
    for (int k = 0; k < 1000; k++)
        s.pat(1, {});                     // a tenth each: 121
    s.tot(at(43198));                     // 43199: a jump, which measures no rate
    for (int k = 0; k < 10; k++)
        s.pat(1, {});                     // the tenth at 43200, the first twelve hours
    for (int k = 0; k < 5; k++)
        s.pat(1, {});                     // no further cut
    s.tot(at(86399));                     // 86400 exactly: the second twelve hours
    for (int k = 0; k < 3; k++)
        s.pat(1, {});
    ASSERT_EQ(run(s, {}, "a.ts", {10}), PassResult::done);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.ts", "a2.ts", "a3.ts", "a4.ts"}));
    EXPECT_EQ(pids("a2.ts").size(), 1u + 1000 + 1 + 9);
    EXPECT_EQ(pids("a3.ts").size(), 6u);
    EXPECT_EQ(pids("a4.ts").size(), 4u);
}

TEST_F(Output, InputThatCannotBeOpenedCreatesNothing)
{
    EXPECT_EQ(runOn(dir.path("missing.ts"), {}, dir.path("a.ts"), {}), PassResult::inputNotOpenable);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(Output, OutputThatCannotBeCreated)
{
    Stream s;
    patsWithVideo(s, 1200);
    ASSERT_EQ(run(s, {video}, "no/a.ts", {}), PassResult::outputNotCreatable);

    // At a cut: the piece before is complete.
    ASSERT_EQ(run(s, {video}, "a.ts,no/b.ts", {1}), PassResult::outputNotCreatable);
    EXPECT_EQ(pids("a.ts").size(), 2u * 9);
}

TEST_F(Output, NumberedNameThatWouldNotFitIsNotCreated)
{
    Stream s;
    patsWithVideo(s, 1200);
    ASSERT_TRUE(s.write(dir.path("in.ts")));
    // A name of exactly 1023 characters, in directories short enough for the file system.
    std::vector<std::string> dirs;
    std::string deep = dir.path("");
    while (deep.size() < 773) {
        deep += std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
        dirs.push_back(deep);
        deep += '/';
    }
    const std::string name = deep + std::string(1023 - deep.size() - 3, 'n') + ".ts";
    EXPECT_EQ(runOn(dir.path("in.ts"), {video}, name, {1}), PassResult::outputNotCreatable);
    EXPECT_EQ(pids(name).size(), 2u * 9);
    unlink(name.c_str());
    for (auto d = dirs.rbegin(); d != dirs.rend(); ++d)
        rmdir(d->c_str());
}

TEST_F(Output, RefusesToWriteOverTheRecording)
{
    Stream s;
    patsWithVideo(s, 1200);
    ASSERT_TRUE(s.write(dir.path("in.ts")));
    ASSERT_EQ(symlink(dir.path("in.ts").c_str(), dir.path("link.ts").c_str()), 0);
    ASSERT_EQ(link(dir.path("in.ts").c_str(), dir.path("hard.ts").c_str()), 0);
    const std::string input = dir.path("in.ts");
    const std::string names[] = {
        input, dir.path("link.ts"), dir.path("hard.ts"), dir.path("./in.ts"),
        dir.path("a.ts") + "," + dir.path("link.ts"),   // at a cut
    };
    for (const std::string& name : names) {
        EXPECT_EQ(runOn(input, {video}, name, {1}), PassResult::outputNotCreatable) << name;
        EXPECT_EQ(tsbuild::readFile(input), s.bytes()) << name;
    }
}

TEST_F(Output, WriteFailureIsReportedAlsoWhenItShowsAtTheClose)
{
    Stream small;
    small.pat(1, {});
    ASSERT_TRUE(small.write(dir.path("in.ts")));
    EXPECT_EQ(runOn(dir.path("in.ts"), {}, "/dev/full", {}), PassResult::writeFailed);

    Stream big;
    patsWithVideo(big, 2000);
    ASSERT_TRUE(big.write(dir.path("in.ts")));
    EXPECT_EQ(runOn(dir.path("in.ts"), {video}, "/dev/full", {}), PassResult::writeFailed);
    EXPECT_EQ(runOn(dir.path("in.ts"), {video}, dir.path("a.ts") + ",/dev/full", {1}),
              PassResult::writeFailed);
}

} // namespace
