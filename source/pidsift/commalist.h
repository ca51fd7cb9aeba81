#pragma once
#include <cstddef>

// Operations on a comma list, one option argument holding several items divided by a separator.
// Items count from 1; an item may be empty; nothing is trimmed or quoted.

// Buffer for one output name (1023 characters and the NUL).
constexpr std::size_t nameSize = 1024;
// Buffer for the whole list of output names (5119 characters and the NUL).
constexpr std::size_t nameListSize = 5120;
// Buffer for one item of the split text (31 characters and the NUL).
constexpr std::size_t splitItemSize = 32;
// Buffer for a number in decimal: any non-negative int and the NUL.
constexpr std::size_t numberTextSize = 12;

// Number of items: 0 for an empty text; a separator at the very end opens no further item.
int dataCount(const char* text, char separator);

// Copies item index into out (outSize bytes): the last item for an index past the end, the
// empty string for an empty text or an index of 0 or less. Result 0, or 1 when the item does
// not fit out, which is then left empty.
int dataToIndexOfStr(const char* text, char separator, int index, char* out, std::size_t outSize);

template <std::size_t N>
int dataToIndexOfStr(const char* text, char separator, int index, char (&out)[N])
{
    return dataToIndexOfStr(text, separator, index, out, N);
}

// Writes a non-negative number in decimal, without leading zeros.
void addNumTostr(int number, char (&out)[numberTextSize]);

// Puts insert in front of the last dot of the file's name, the part after the last slash (at the
// end when that part has none). Result 0, or 1 when the result would not fit out, which is then
// left empty.
int appendFileName(const char* name, const char* insert, char (&out)[nameSize]);
