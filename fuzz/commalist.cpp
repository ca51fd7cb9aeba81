// The comma-list operations and the mark list over arbitrary texts, separators, indexes and
// buffer sizes, against plain models; every output buffer is exactly as large as its caller's.
#include "harness.h"
#include "commalist.h"
#include "countedlist.h"
#include "run.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The items of text as a plain split: a separator at the end leaves an empty last item.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> items(1);
    for (char c : text) {
        if (c == separator)
            items.emplace_back();
        else
            items.back() += c;
    }
    return items;
}

// Compares dataCount and dataToIndexOfStr with the items split() gives for the same text and
// separator.
void checkItems(const std::string& text, char separator, int index, std::size_t outSize)
{
    const std::vector<std::string> items = split(text, separator);
    // A separator at the end opens no further item: "a,b," splits into 3 but counts 2. Empty text
    // splits into one empty item but counts 0.
    const int count = text.empty() ? 0 : static_cast<int>(items.size()) - (text.back() == separator);
    check(dataCount(text.c_str(), separator) == count, "dataCount");

    std::string want;
    // An index past the end means the last item, so "a,b" at 5 wants "b", while "a,b," at 5 wants
    // the empty item after the last separator. Index 0 or below wants empty text.
    if (!text.empty() && index > 0)
        want = items[std::min<std::size_t>(static_cast<std::size_t>(index), items.size()) - 1];
    std::unique_ptr<char[]> out(new char[outSize]);
    // With no zero byte in the buffer beforehand, a missing terminator cannot pass unnoticed.
    std::memset(out.get(), 'x', outSize);
    const int result = dataToIndexOfStr(text.c_str(), separator, index, out.get(), outSize);
    // Strictly less, as the terminating NUL needs a byte: an outSize of 4 holds 3 characters.
    if (want.size() < outSize)
        check(result == 0 && want == out.get(), "dataToIndexOfStr item");
    else
        check(result == 1 && out[0] == '\0', "dataToIndexOfStr: an item too long leaves out empty");
}

void checkName(const std::string& name, const std::string& insert)
{
    char out[nameSize];
    const int result = appendFileName(name.c_str(), insert.c_str(), out);
    if (name.size() + insert.size() >= nameSize) {
        check(result == 1 && out[0] == '\0', "appendFileName: a name too long leaves out empty");
        return;
    }
    // The last dot after the last slash, if any.
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // In "a.b/c" the dot belongs to the directory, so the insert goes at the end. The npos test
    // must stand apart: npos is the largest value, and no dot would exceed it.
    const bool inFileName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::size_t head = inFileName ? dot : name.size();
    check(result == 0 && name.substr(0, head) + insert + name.substr(head) == out, "appendFileName");
}

// Rebuilds the expected marks with split() and strtol, then compares them with what readMarks
// stored.
void checkMarks(const std::string& splitText)
{
    countedList::storage<countedList::markCapacity> marks;
    const bool read = readMarks(splitText.c_str(), marks);
    const std::vector<std::string> items = split(splitText, ',');
    std::vector<long> want;
    bool fits = true;
    for (int j = 1; j <= dataCount(splitText.c_str(), ','); j++) {
        const std::string& item = items[static_cast<std::size_t>(j) - 1];
        // One overlong item refuses the whole list, even when it comes after the list is full.
        fits = fits && item.size() < splitItemSize;
        const long value = std::strtol(item.c_str(), nullptr, 10);
        // Zero, negative and non-numeric items are dropped, so "10,,20," gives 10 and 20; larger
        // values are capped at INT_MAX.
        if (value > 0 && want.size() < countedList::markCapacity)
            want.push_back(value > INT_MAX ? INT_MAX : value);
    }
    check(read == fits, "readMarks refuses an item of more than 31 characters");
    if (!read)
        return;
    // Element 0 holds the count, so the marks start at element 1.
    check(marks[0] == static_cast<int>(want.size()), "mark count");
    for (std::size_t k = 0; k < want.size(); k++)
        check(marks[k + 1] == want[k], "mark values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The provider takes integers from the end of the input and strings from its front, so
    // reordering these calls changes what a saved input means.
    const char separator = in.ConsumeBool() ? ',' : in.ConsumeIntegral<char>();
    const int index = in.ConsumeIntegral<int>();
    // The callers' buffers (one split item, one output name) and small ones around an item's length.
    const std::size_t outSize = in.ConsumeBool() ? (in.ConsumeBool() ? splitItemSize : nameSize)
                                                 : in.ConsumeIntegralInRange<std::size_t>(1, 40);
    const int number = in.ConsumeIntegral<int>();
    const std::string insert = in.ConsumeRandomLengthString(24);
    const std::string name = in.ConsumeRandomLengthString(1200);
    const std::string text = in.ConsumeRemainingBytesAsString();
    // Texts are C strings: a NUL ends them.
    const std::string textAsC = text.c_str();

    // A NUL cannot occur inside a C string, so a comma replaces it as separator.
    checkItems(textAsC, separator == '\0' ? ',' : separator, index, outSize);
    checkName(name.c_str(), insert.c_str());
    checkMarks(textAsC);

    char digits[numberTextSize];
    addNumTostr(number, digits);
    check(std::to_string(number) == digits, "addNumTostr");
    return 0;
}
