#include "commalist.h"

#include <cstring>

int dataCount(const char* text, char separator)
{
    if (text[0] == '\0')
        return 0;
    int count = 1;
    std::size_t i = 0;
    for (; text[i] != '\0'; i++)
        if (text[i] == separator)
            count++;
    // A separator at the very end closes the last item and opens none.
    if (text[i - 1] == separator)
        count--;
    return count;
}

// Copies length bytes of from into out as a string, or leaves out empty: 0, or 1 when they do not fit.
static int copyItem(const char* from, std::size_t length, char* out, std::size_t outSize)
{
    if (length >= outSize)
        return 1;
    std::memcpy(out, from, length);
    out[length] = '\0';
    return 0;
}

int dataToIndexOfStr(const char* text, char separator, int index, char* out, std::size_t outSize)
{
    if (outSize == 0)
        return 1;
    out[0] = '\0';
    if (text[0] == '\0' || index <= 0)
        return 0;
    const char* item = text;
    for (int k = 1;; k++) {
        const char* end = item;
        while (*end != '\0' && *end != separator)
            end++;
        // The end of the text gives its last item, whatever index was asked.
        if (*end == '\0' || k == index)
            return copyItem(item, static_cast<std::size_t>(end - item), out, outSize);
        item = end + 1;
    }
}

void addNumTostr(int number, char (&out)[numberTextSize])
{
    // Digits from the last, into the end of a scratch buffer; unsigned so that INT_MIN negates too.
    char digits[numberTextSize];
    std::size_t first = numberTextSize;
    unsigned int magnitude = number < 0 ? 0u - static_cast<unsigned int>(number) : static_cast<unsigned int>(number);
    do {
        digits[--first] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        digits[--first] = '-';
    std::size_t length = numberTextSize - first;
    std::memcpy(out, digits + first, length);
    out[length] = '\0';
}

int appendFileName(const char* name, const char* insert, char (&out)[nameSize])
{
    std::memset(out, 0, nameSize);
    std::size_t nameLength = std::strlen(name);
    std::size_t insertLength = std::strlen(insert);
    if (nameLength + insertLength >= nameSize)
        return 1;
    // The last dot of the file's own name, after the last slash: a dot in a folder's name (`..`,
    // `tv.rec/`) is not an extension. A file name without one takes the insert at its end.
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : name, '.');
    const std::size_t head = dot != nullptr ? static_cast<std::size_t>(dot - name) : nameLength;
    std::memcpy(out, name, head);
    std::memcpy(out + head, insert, insertLength);
    std::memcpy(out + head + insertLength, name + head, nameLength - head);
    return 0;
}
