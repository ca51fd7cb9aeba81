/*
 * Runs the whole program in process with made-up command lines and tells from status and output
 * how far it got. A refused command line prints the usage text and gives 0; a complete one goes on
 * to an input that does not exist and gives 1 with nothing on standard output. The calls share one
 * process, so the expectations hold only if a call leaves no option state behind for the next. The
 * list of cut points is also tested directly through readMarks.
 */
#include "countedlist.h"
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared character by character with what usage() prints, so spelling and spacing must stay as
// they are unless both change together.
const char usageText[] =
    "Usage   : pidsift -m <mode> | -i <mpeg-ts file> | -o <Splitte out file> | -s <seconds>| -c <seconds>\n"
    "Options :\n"
    "     -m : Do Mode.(0 = Remove 1 seg PID, 1~3 = output HD of SubChannel, 16 = Splitting a file in a specified seconds)\n"
    "     -i : Analaysis MPEG-TS File Path.\n"
    "     -o : Splitte Output File Path. '-o xxx,xxx,xxx'\n"
    "     -s : Analysis PMT Packet length of time in seconds.\n"
    "     -c : Splitting a file. The split position in in a specified seconds. '-c xxx,xxx,xxx'\n"
    "      ? : Display this Menu.\n"
    "-----------------------------------------------------------------------------\n";

struct Outcome {
    int status;
    std::string out;
};

// Runs the command line in process and captures what it prints.
Outcome runCommand(std::vector<std::string> words)
{
    // Stands in for the program name in argv[0]. It must go in before the pointers are taken,
    // since an insertion moves the strings they point to.
    words.insert(words.begin(), "pidsift");
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(&w[0]);
    // argv ends with a null pointer as in main, but argc is taken from words and does not count
    // it.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = pidsift(static_cast<int>(words.size()), argv.data());
    Outcome outcome{status, testing::internal::GetCapturedStdout()};
    // The text is dropped, but the capture has to be ended, because the test library allows only
    // one at a time and the next call starts another.
    testing::internal::GetCapturedStderr();
    return outcome;
}

const std::string missingInput = "/nonexistent/recording.ts";

TEST(Usage, IsTheNineLinesExactly)
{
    testing::internal::CaptureStdout();
    usage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), usageText);
}

// Every refusal prints the usage text and ends with 0 before the input is looked at (a
// complete command line on the missing input would end with 1).
TEST(CommandLine, RefusalsPrintUsageAndExitZero)
{
    const std::string longPath(1024, 'p');
    const std::string longNames(5120, 'n');
    const std::string longItem(32, '1');
    // -e is refused together with cut points in either order. What counts is that the -c text is
    // not empty: "-c 0" is refused too, although readMarks would keep no value from it.
    const struct Case {
        const char* name;
        std::vector<std::string> words;
    } cases[] = {
        {"no options", {}},
        {"unknown option", {"-m", "0", "-i", missingInput, "-o", "a.ts", "-x"}},
        {"mode without argument", {"-i", missingInput, "-o", "a.ts", "-m"}},
        {"no output list", {"-m", "0", "-i", missingInput}},
        {"no input", {"-m", "0", "-o", "a.ts"}},
        {"no mode", {"-i", missingInput, "-o", "a.ts"}},
        {"mode -1 is no mode", {"-m", "-1", "-i", missingInput, "-o", "a.ts"}},
        {"input path over 1023 characters", {"-m", "0", "-i", longPath, "-o", "a.ts"}},
        {"output list over 5119 characters", {"-m", "0", "-i", missingInput, "-o", longNames}},
        {"split item over 31 characters", {"-m", "16", "-i", missingInput, "-o", "a.ts", "-c", "10," + longItem}},
        {"reading stops at a non-option", {"-i", missingInput, "word", "-m", "0", "-o", "a.ts"}},
        {"reading stops at --", {"-i", missingInput, "-o", "a.ts", "--", "-m", "0"}},
        {"-e with cut points", {"-e", "-m", "16", "-i", missingInput, "-o", "a.ts", "-c", "600"}},
        {"-e with cut points that are all ignored", {"-m", "0", "-c", "0", "-i", missingInput, "-o", "a.ts", "-e"}},
        {"-e in a cluster, then cut points", {"-fem1", "-i", missingInput, "-o", "a.ts", "-c", "5"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runCommand(c.words);
        EXPECT_EQ(outcome.status, 0) << c.name;
        EXPECT_EQ(outcome.out, usageText) << c.name;
    }
}

// In "-fem0" the letters f and e are flags and m takes the rest, 0, as its argument. A later -c
// replaces an earlier one, so "-c 5" followed by an empty -c leaves no cut points and -e is
// accepted. The -x after "extra" does no harm because reading has already stopped.
TEST(CommandLine, CompleteOptionsRunThePasses)
{
    // "/nonexistent/" has 13 characters, so the path comes to exactly 1023, the longest accepted.
    const std::string exactPath = "/nonexistent/" + std::string(1023 - 13, 'p');
    const struct Case {
        const char* name;
        std::vector<std::string> words;
    } cases[] = {
        {"letters read as mode 0", {"-m", "abc", "-i", missingInput, "-o", "a.ts"}},
        {"attached arguments", {"-m0", "-i" + missingInput, "-oa.ts", "-s5", "-c10"}},
        {"input path of 1023 characters", {"-m", "0", "-i", exactPath, "-o", "a.ts"}},
        {"words after the options are not read", {"-m", "0", "-i", missingInput, "-o", "a.ts", "extra", "-x"}},
        {"flags, also in a cluster", {"-fem0", "-i", missingInput, "-o", "a.ts"}},
        {"-e after an empty -c", {"-m", "16", "-c", "5", "-c", "", "-e", "-i", missingInput, "-o", "a.ts"}},
        {"-k, which the usage text does not show", {"-k", "-m", "16", "-c", "5", "-i", missingInput, "-o", "a.ts"}},
        {"-k in a cluster with -e", {"-kem1", "-i", missingInput, "-o", "a.ts"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runCommand(c.words);
        EXPECT_EQ(outcome.status, 1) << c.name;   // the input cannot be opened
        // No usage text shows that the 1 comes from the input and not from the options.
        EXPECT_EQ(outcome.out, "") << c.name;
    }
}

// Items that do not read as a positive number are skipped, and the order is kept without sorting.
// Of twenty values the first 15 are kept and the rest dropped without a refusal; a value too large
// for an int becomes 2147483647.
TEST(MarkList, KeepsPositiveValuesInOrder)
{
    const struct Case {
        const char* splitText;
        std::vector<int> marks;
    } cases[] = {
        {"", {}},
        {"10,,20", {10, 20}},
        {"10,20,", {10, 20}},
        {",5", {5}},
        {"0,-3,x", {}},
        {"30,10,20", {30, 10, 20}},
        {"7abc", {7}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"99999999999", {2147483647}},
    };
    for (const Case& c : cases) {
        countedList::storage<countedList::markCapacity> marks;
        ASSERT_TRUE(readMarks(c.splitText, marks)) << c.splitText;
        // marks[0] holds the count and the values start at marks[1].
        EXPECT_EQ(std::vector<int>(marks + 1, marks + 1 + marks[0]), c.marks) << c.splitText;
    }
}

// The limit is on each item's characters, not on its value: 31 nines are accepted. One item too
// long refuses the whole list, even after a good one such as 5.
TEST(MarkList, RefusesAnItemLongerThan31Characters)
{
    countedList::storage<countedList::markCapacity> marks;
    EXPECT_TRUE(readMarks(std::string(31, '9').c_str(), marks));
    EXPECT_FALSE(readMarks(("5," + std::string(32, '9')).c_str(), marks));
}

} // namespace
