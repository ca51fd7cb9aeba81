/*
 * Pins down the text helpers for separated lists, numbers and file names. dataCount says how many
 * items a list has and dataToIndexOfStr copies one of them, counted from 1, into the caller's
 * buffer; addNumTostr writes a number as text, and appendFileName puts text such as a number
 * before a name's extension. The two that can refuse give 1 when the result does not fit with its
 * terminator, and leave an empty string if the buffer has room for one.
 */
#include "commalist.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

struct CountCase {
    const char* meaning;
    const char* text;
    int count;
};

// A separator at the very end closes the item before it and opens no other, so "10,20," has 2
// items, while "10,," has 2 because its second item is empty.
TEST(DataCount, CountsItemsAndIgnoresOneTrailingSeparator)
{
    const CountCase cases[] = {
        {"empty text has none", "", 0},
        {"a lone comma is one empty item", ",", 1},
        {"one item", "600", 1},
        {"two items", "10,20", 2},
        {"trailing comma opens no item", "10,20,", 2},
        {"empty item between commas counts", "10,,20", 3},
        {"leading comma opens an empty item", ",5", 2},
        {"two trailing commas leave one empty item", "10,,", 2},
        {"blanks are part of an item", " , ", 2},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(dataCount(c.text, ','), c.count) << c.meaning;
}

struct ItemCase {
    const char* meaning;
    const char* text;
    int index;
    const char* item;
};

// An index past the end is no error but repeats the last item, so a caller can ask a short list
// for more items than it has. Here a trailing comma does open an empty last item, which dataCount
// leaves out: a loop from 1 to the count does not reach it.
TEST(DataToIndexOfStr, TakesItemsAndTheLastOnePastTheEnd)
{
    const ItemCase cases[] = {
        {"first", "one,two,three", 1, "one"},
        {"middle", "one,two,three", 2, "two"},
        {"last", "one,two,three", 3, "three"},
        {"one past the end gives the last", "one,two,three", 4, "three"},
        {"far past the end gives the last", "one,two,three", 40, "three"},
        {"after a trailing comma the last item is empty", "one,two,", 3, ""},
        {"past a trailing comma still empty", "one,two,", 9, ""},
        {"empty item between commas", "one,,two", 2, ""},
        {"item after an empty one", "one,,two", 3, "two"},
        {"index 0 gives nothing", "one,two", 0, ""},
        {"negative index gives nothing", "one,two", -3, ""},
        {"empty text gives nothing", "", 1, ""},
        {"empty text far index gives nothing", "", 7, ""},
        {"single item for any index", "rec.ts", 5, "rec.ts"},
        {"nothing is trimmed", " a , b ", 2, " b "},
    };
    for (const ItemCase& c : cases) {
        char out[nameSize];
        // Without the fill, an out that was never written might pass for an empty item by chance.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(dataToIndexOfStr(c.text, ',', c.index, out), 0) << c.meaning;
        EXPECT_STREQ(out, c.item) << c.meaning;
    }
}

TEST(DataToIndexOfStr, RefusesAnItemThatDoesNotFitAndLeavesOutEmpty)
{
    // One character less than the buffer, which leaves the last byte for the terminator.
    const std::string fits(splitItemSize - 1, '7');
    const std::string tooLong(splitItemSize, '7');
    struct Case {
        const char* meaning;
        std::string text;
        int index;
        int result;
        std::string item;
    } cases[] = {
        {"31 characters fill the 32-byte buffer", fits, 1, 0, fits},
        {"32 characters do not fit", tooLong, 1, 1, ""},
        {"a long item before the asked one does not matter", tooLong + ",60", 2, 0, "60"},
        {"a long last item reached past the end", "60," + tooLong, 9, 1, ""},
    };
    for (const Case& c : cases) {
        char out[splitItemSize];
        EXPECT_EQ(dataToIndexOfStr(c.text.c_str(), ',', c.index, out), c.result) << c.meaning;
        EXPECT_EQ(std::string(out), c.item) << c.meaning;
    }
    // With a size of 0 there is no room even for the terminator, so the refusal must not write the
    // empty string it leaves elsewhere.
    char none[1] = {'x'};
    EXPECT_EQ(dataToIndexOfStr("a", ',', 1, none, 0), 1) << "a buffer of no bytes is left alone";
    EXPECT_EQ(none[0], 'x');
}

// INT_MIN is the longest case: 11 characters and the terminator, so numberTextSize must be at
// least 12. It also has no positive counterpart in an int, so simply negating the number would
// overflow.
TEST(AddNumTostr, WritesDecimalWithoutLeadingZeros)
{
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {0, "0"}, {2, "2"}, {10, "10"}, {16, "16"}, {99, "99"}, {100, "100"},
        {12345, "12345"}, {INT_MAX, "2147483647"}, {-7, "-7"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        char out[numberTextSize];
        addNumTostr(c.number, out);
        EXPECT_STREQ(out, c.text) << c.number;
    }
}

// Only a dot after the last slash counts as the start of the extension. In "tv.rec/cut" the dot
// belongs to the folder, so the text goes at the end: "tv.rec/cut2".
TEST(AppendFileName, InsertsBeforeTheLastDotOfTheFilesName)
{
    const struct {
        const char* meaning;
        const char* name;
        const char* insert;
        const char* result;
    } cases[] = {
        {"plain name", "rec.ts", "2", "rec2.ts"},
        {"last of two dots", "a.b.ts", "3", "a.b3.ts"},
        {"name that starts with its dot", ".ts", "2", "2.ts"},
        {"in the file's own name", "a/b.ts", "2", "a/b2.ts"},
        {"a dot only in a folder's name", "tv.rec/cut", "2", "tv.rec/cut2"},
        {"the parent folder", "../cut", "2", "../cut2"},
        {"a dot in a folder and in the file", "tv.rec/cut.ts", "2", "tv.rec/cut2.ts"},
        {"no dot: insert at the end", "recording", "2", "recording2"},
        {"empty name", "", "2", "2"},
        {"dot at the end", "rec.", "12", "rec12."},
        {"a long extension is kept whole", "rec.transportstream1234567", "3", "rec3.transportstream1234567"},
    };
    for (const auto& c : cases) {
        char out[nameSize];
        EXPECT_EQ(appendFileName(c.name, c.insert, out), 0) << c.meaning;
        EXPECT_STREQ(out, c.result) << c.meaning;
    }
}

// The limit is on the whole result: 1019 letters, ".ts" and "2" make 1023 characters and fit, and
// one digit more is refused instead of cut short.
TEST(AppendFileName, RefusesAResultOver1023Characters)
{
    const struct {
        const char* meaning;
        std::string name;
        const char* insert;
        int result;
    } cases[] = {
        {"1023 characters fit", std::string(nameSize - 5, 'n') + ".ts", "2", 0},
        {"1024 characters do not", std::string(nameSize - 5, 'n') + ".ts", "23", 1},
        {"a full name and no dot", std::string(nameSize - 1, 'n'), "2", 1},
    };
    for (const auto& c : cases) {
        char out[nameSize];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(appendFileName(c.name.c_str(), c.insert, out), c.result) << c.meaning;
        // Takes the three characters of ".ts" off the end and puts them back after the insert, so
        // a case that expects 0 needs a name with that extension.
        const std::string want = c.result == 0 ? c.name.substr(0, c.name.size() - 3) + c.insert + ".ts" : "";
        EXPECT_EQ(std::string(out), want) << c.meaning;
    }
}

}
