#pragma once
#include <string>

// SI names (service_name, event_name) in the 8-unit code of ARIB STD-B24, as the broadcast sends them.
namespace tsinfo {

// What nextCode gives for bytes that are not well-formed UTF-8.
constexpr char32_t notUtf8 = 0xFFFFFFFF;
// The character of UTF-8 text that starts at text[*at], *at moved past it; notUtf8, *at moved past
// its first byte, when the bytes there are not well-formed (overlong, a surrogate, past U+10FFFF, cut off).
char32_t nextCode(const std::string& text, size_t* at);
// Their text in UTF-8, decoded by libaribb24 (alphanumerics in full width, ARIB's additional symbols as
// the Unicode ones): false when the bytes do not decode whole into printable text.
bool decodeText(const std::string& bytes, std::string* utf8);
// A name as a reader gets it: its text, or, when it cannot be decoded, its bytes in hex between angle
// brackets (<FF FE 1B>), so that the terminal, or a JSON reader, never gets broken text.
std::string nameText(const std::string& bytes);
// A name as the report shows it: its text in quotes, or its bytes in hex as above.
std::string shownName(const std::string& bytes);

}
