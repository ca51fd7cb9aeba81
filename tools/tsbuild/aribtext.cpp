#include "tsbuild.h"

namespace tsbuild {

namespace {

// Control codes of the 8-unit code: locking shifts of a set into GL, and the space.
constexpr uint8_t ls0 = 0x0F;   // G0, the kanji set
constexpr uint8_t ls1 = 0x0E;   // G1, the alphanumeric set
constexpr uint8_t space = 0x20;
constexpr uint8_t gr = 0x80;    // GR holds G2, the hiragana set, from the start

// The kana, in code order from the first code of a set (0x21): hiragana in the hiragana set, katakana in
// row 5 (0x25) of the kanji set.
constexpr char32_t hiraganaFirst = 0x3041, hiraganaLast = 0x3093;
constexpr char32_t katakanaFirst = 0x30A1, katakanaLast = 0x30F6;
constexpr uint8_t firstCell = 0x21;

// The next code point of UTF-8 text, moving at on; a malformed byte gives U+FFFD.
char32_t nextCodePoint(const std::string& s, size_t* at)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte((*at)++);
    const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0)
        return 0xFFFD;
    char32_t c = more ? lead & (0x3F >> more) : lead;
    for (int k = 0; k < more; k++) {
        if (*at >= s.size() || (byte(*at) & 0xC0) != 0x80)
            return 0xFFFD;
        c = c << 6 | (byte((*at)++) & 0x3F);
    }
    return c;
}

}

Bytes aribText(const std::string& utf8)
{
    Bytes out;
    bool alphanumeric = false;   // what GL holds: the kanji set at first
    const auto kanji = [&](uint8_t row, uint8_t cell) {
        if (alphanumeric)
            out.push_back(ls0);
        alphanumeric = false;
        out.push_back(row);
        out.push_back(cell);
    };
    for (size_t at = 0; at < utf8.size();) {
        const char32_t c = nextCodePoint(utf8, &at);
        if (c == ' ' || c == 0x3000) {
            out.push_back(space);
        } else if (c > ' ' && c < 0x7F) {
            if (!alphanumeric)
                out.push_back(ls1);
            alphanumeric = true;
            out.push_back(static_cast<uint8_t>(c));
        } else if (c >= hiraganaFirst && c <= hiraganaLast) {
            out.push_back(static_cast<uint8_t>(gr | (firstCell + c - hiraganaFirst)));
        } else if (c >= katakanaFirst && c <= katakanaLast) {
            kanji(0x25, static_cast<uint8_t>(firstCell + c - katakanaFirst));
        } else if (c == 0x30FC) {   // the prolonged sound mark
            kanji(0x21, 0x3C);
        } else if (c == 0x30FB) {   // the middle dot
            kanji(0x21, 0x26);
        } else {
            kanji(0x22, 0x2E);   // the geta mark, which stands for a character the code cannot show
        }
    }
    return out;
}

}
