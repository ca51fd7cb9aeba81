#include "names.h"

// The library's headers declare C functions without saying so.
extern "C" {
#include <aribb24/aribb24.h>
#include <aribb24/decoder.h>
}

#include <cstdio>
#include <memory>
#include <vector>

namespace tsinfo {

namespace {

// The most bytes of UTF-8 that one byte of the code becomes: an alphanumeric's full-width form takes
// three, a symbol of the additional set two bytes of the code for four; the rest is for the margin.
constexpr size_t utf8PerByte = 4;
constexpr size_t utf8Margin = 16;

// Whether text is well-formed UTF-8 without control characters or U+FFFD.
bool printable(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const char32_t c = nextCode(text, &at);
        if (c == notUtf8 || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD)
            return false;
    }
    return true;
}

struct Instance {
    void operator()(arib_instance_t* i) const { arib_instance_destroy(i); }
};

// The library's instance, made at the first name and kept: a report shows many names, and a new instance
// for each (some 7 KB) was most of what printing a report allocated. Null when none could be made.
arib_decoder_t* sharedDecoder()
{
    static const std::unique_ptr<arib_instance_t, Instance> instance = [] {
        std::unique_ptr<arib_instance_t, Instance> made(arib_instance_new(nullptr));
        // Its complaints about a stray code would reach the terminal; the hex of the bytes says enough.
        if (made)
            arib_register_messages_callback(made.get(), [](void*, const char*) {});
        return made;
    }();
    return instance ? arib_get_decoder(instance.get()) : nullptr;
}

}

char32_t nextCode(const std::string& text, size_t* at)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte((*at)++);
    const int more = lead < 0x80 ? 0 : lead >= 0xF8 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (more < 0)
        return notUtf8;
    char32_t c = more ? lead & (0x3F >> more) : lead;
    size_t k = *at;
    for (int n = 0; n < more; n++, k++) {
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80)
            return notUtf8;
        c = c << 6 | (byte(k) & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return notUtf8;
    *at = k;
    return c;
}

bool decodeText(const std::string& bytes, std::string* utf8)
{
    utf8->clear();
    if (bytes.empty())
        return true;
    arib_decoder_t* const decoder = sharedDecoder();
    if (!decoder)
        return false;
    // Each name starts from the code's initial state, whatever the name before left.
    arib_initialize_decoder(decoder);
    std::vector<char> out(bytes.size() * utf8PerByte + utf8Margin);
    const size_t n = arib_decode_buffer(decoder, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        out.data(), out.size());
    arib_finalize_decoder(decoder);
    utf8->assign(out.data(), n < out.size() ? n : out.size());
    return !utf8->empty() && printable(*utf8);
}

std::string nameText(const std::string& bytes)
{
    std::string text;
    if (decodeText(bytes, &text))
        return text;
    std::string hex = "<";
    for (unsigned char b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, hex.size() > 1 ? " %02X" : "%02X", b);
        hex += digits;
    }
    return hex + ">";
}

std::string shownName(const std::string& bytes)
{
    std::string text;
    return decodeText(bytes, &text) ? '"' + text + '"' : nameText(bytes);
}

}
