/*
 * Checks the choice of services for a run with small tables of PIDs, so no stream is needed. The
 * lists are plain int arrays that hold their count in element 0 and their values from element 1.
 * choosePmtPids picks from the PAT's PIDs into a PMT list; chooseFollowing takes such a list with
 * the request and settles what a later PAT may add and which service is watched.
 */
#include "countedlist.h"
#include "run.h"
#include "status.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A counted list holding values.
template <int capacity>
void fill(int (&list)[capacity + 1], const std::vector<int>& values)
{
    // Callers pass storage without an initial value, so the count has to be reset before the first
    // append reads it.
    countedList::clear(list);
    for (int v : values)
        countedList::append(list, capacity, v);
}

// The order of the result counts. With a numbered mode the chosen HD service comes first and the
// PID below the HD range after it: mode 2 on 0x00FF, 0x0100, 0x1FC7, 0x1FC8 takes 0x1FC7, the
// second within 0x0100 to 0x1FC7, then 0x00FF.
TEST(ServiceSelection, PicksThePmtPidsByMode)
{
    const std::vector<int> broadcast = {0x0010, 0x01F0, 0x01F1, 0x1FC8};
    const struct Case {
        const char* name;
        int mode;
        std::vector<int> pat;
        std::vector<int> marks;
        int result;
        std::vector<int> pmt;
    } cases[] = {
        {"mode 0 drops the one-segment service", 0, broadcast, {}, PassResult::done, {0x0010, 0x01F0, 0x01F1}},
        {"mode 1 keeps the first HD service", 1, broadcast, {}, PassResult::done, {0x01F0, 0x0010}},
        {"mode 2 keeps the second", 2, broadcast, {}, PassResult::done, {0x01F1, 0x0010}},
        {"mode 3 falls back to the first", 3, broadcast, {}, PassResult::done, {0x01F0, 0x0010}},
        {"mode 16 keeps everything", 16, broadcast, {600}, PassResult::done, broadcast},
        {"mode 16 needs marks", 16, broadcast, {}, PassResult::noSplitMarks, {}},
        {"mode 1 without an HD service", 1, {0x0010, 0x1FC8, 0x00FF}, {}, PassResult::noHDService, {}},
        {"mode 0 with only one-segment", 0, {0x1FC8, 0x1FFF}, {}, PassResult::done, {}},
        {"HD range bounds", 2, {0x00FF, 0x0100, 0x1FC7, 0x1FC8}, {}, PassResult::done, {0x1FC7, 0x00FF}},
        {"mode 5 is refused", 5, broadcast, {}, modeRefused, {}},
        {"negative mode is refused", -2, broadcast, {}, modeRefused, {}},
        {"mode 17 is refused", 17, broadcast, {600}, modeRefused, {}},
    };
    for (const Case& c : cases) {
        countedList::storage<countedList::patCapacity> pat;
        countedList::storage<countedList::markCapacity> marks;
        // Starts empty because the cases that fail or are refused expect an empty list, and its
        // count is read after those too.
        countedList::storage<countedList::pmtCapacity> pmt = {0};
        fill<countedList::patCapacity>(pat, c.pat);
        fill<countedList::markCapacity>(marks, c.marks);
        EXPECT_EQ(choosePmtPids(c.mode, pat, marks, pmt), c.result) << c.name;
        EXPECT_EQ(std::vector<int>(pmt + 1, pmt + 1 + pmt[0]), c.pmt) << c.name;
    }
}

TEST(ServiceSelection, ModeZeroStopsAt63Values)
{
    std::vector<int> many;
    for (int pid = 0x100; pid < 0x100 + 63; pid++)
        many.push_back(pid);
    countedList::storage<countedList::patCapacity> pat;
    countedList::storage<countedList::markCapacity> marks = {0};
    countedList::storage<countedList::pmtCapacity> pmt = {0};
    fill<countedList::patCapacity>(pat, many);
    ASSERT_EQ(choosePmtPids(0, pat, marks, pmt), PassResult::done);
    EXPECT_EQ(pmt[0], 63);
    // Element 0 is the count, so the 63rd value is at index 63: 0x100 + 62 = 0x13E.
    EXPECT_EQ(pmt[63], 0x100 + 62);
}

// What the output pass follows is decided with the mode: which PMT PIDs a PAT may add, and which service -e
// watches; the lists and the keeping are handed on as they are.
TEST(ServiceSelection, DecidesWhatIsFollowedByMode)
{
    // Written out as counted lists: the leading 4 and 1 are counts, not PIDs.
    const int pat[] = {4, 0x0010, 0x01F0, 0x01F1, 0x1FC8};
    const int learned[] = {1, 0x01F1};
    const struct Case {
        const char* name;
        int mode;
        bool programmes;
        std::vector<int> pmt;
        bool patAdds;
        int lastPatPid;
        // -1 when no service is watched.
        int watched;
    } cases[] = {
        {"mode 0: services up to the one-segment range", 0, true, {0x0010, 0x01F0, 0x01F1}, true, 0x1FC7, 0x01F0},
        {"mode 16: every service but the null PID", 16, true, {0x0010, 0x01F0, 0x01F1, 0x1FC8}, true, 0x1FFE, 0x01F0},
        {"mode 2: the chosen service alone", 2, true, {0x01F1, 0x0010}, false, 0, 0x01F1},
        {"no -e: nothing watched", 0, false, {0x0010, 0x01F0}, true, 0x1FC7, -1},
        {"-e without a service above the tables", 16, true, {0x0010, 0x0020}, true, 0x1FFE, -1},
    };
    for (const Case& c : cases) {
        countedList::storage<countedList::pmtCapacity> pmt;
        fill<countedList::pmtCapacity>(pmt, c.pmt);
        Request request;
        request.mode = c.mode;
        request.programmeCuts = c.programmes;
        request.keeping = Keeping::none;
        LeftOut left;
        const Following f = chooseFollowing(request, pat, pmt, learned, &left);
        EXPECT_EQ(f.pmtList, pmt) << c.name;
        EXPECT_EQ(f.learned, learned) << c.name;
        // Compares addresses, not contents: the PAT list itself must be handed on, or null when a
        // PAT may add nothing.
        EXPECT_EQ(f.patList, c.patAdds ? pat : nullptr) << c.name;
        // Without a PAT list the upper bound has no expected value; the 0 in that row is only a
        // filler.
        if (c.patAdds) {
            EXPECT_EQ(f.lastPatPid, c.lastPatPid) << c.name;
        }
        // The first service in the PMT list's order counts, past low PIDs such as 0x0010: 0x0010,
        // 0x01F0, 0x01F1 gives 0x01F0.
        EXPECT_EQ(f.watchedPmtPid, c.watched) << c.name;
        EXPECT_EQ(f.keeping, Keeping::none) << c.name;
        EXPECT_EQ(f.leftOut, &left) << c.name;
    }
}

} // namespace
