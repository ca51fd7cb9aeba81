#include "countedlist.h"
#include "discovery.h"
#include "status.h"
#include "tempdir.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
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

} // namespace
