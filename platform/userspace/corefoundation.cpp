/*
 * Implements a few CoreFoundation calls over plain heap objects. Each Create call, like
 * newEventArray, allocates one tagged structure and hands its pointer to the caller as an opaque
 * reference. CFRelease later reads the tag to find which type to destroy. No reference count is
 * kept, so a single release ends the object and every other copy of its pointer.
 */
#include "cfobject.h"

#include <cstdlib>
#include <ctime>
#include <new>

namespace {

// Unicode code points of the Mac OS Roman bytes 0x80 to 0xFF; bytes below are ASCII.
constexpr char16_t macRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

// Appends the UTF-8 form of the code point c, which lies below 0x10000.
void appendUTF8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: 0x8A maps to U+00E4, which becomes 0xC3 0xA4.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes carry 4, 6 and 6 bits: 0xDB maps to U+20AC, which becomes 0xE2 0x82 0xAC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}

const CFAllocatorRef kCFAllocatorDefault = nullptr;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void)
{
    // 1 January 2001 00:00:00 GMT in seconds of the Unix clock.
    constexpr double referenceSince1970 = 978307200;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A clock reading of 978307230 s and 500000000 ns gives 30.5; a clock set before 2001 gives a
    // negative time.
    return static_cast<double>(now.tv_sec) - referenceSince1970 + now.tv_nsec / 1e9;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at)
{
    return new (std::nothrow) CFDate{CFKind::date, at};
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
{
    // Checked before allocating, so a refused request leaves nothing to free.
    if (!cStr || encoding != kCFStringEncodingMacRoman)
        return nullptr;
    CFString* string = new (std::nothrow) CFString{CFKind::string, std::string()};
    if (!string)
        return nullptr;
    // The bytes are read as unsigned because a plain char may be signed, and a negative value
    // would pass for ASCII. Byte 0x80 takes table entry 0, and 0xFF entry 127.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(cStr); *c; c++)
        appendUTF8(string->utf8, *c < 0x80 ? *c : macRomanHigh[*c - 0x80]);
    return string;
}

CFArrayRef newEventArray(std::vector<PowerEvent> events)
{
    // Moving takes over the vector's storage instead of copying the events.
    return new (std::nothrow) CFArray{CFKind::array, std::move(events)};
}

void CFRelease(CFTypeRef cf)
{
    if (!cf)
        std::abort();
    // The delete must go through the real type: only then do the string's text and the array's
    // events get destroyed along with the object.
    switch (*static_cast<const CFKind*>(cf)) {
    case CFKind::date:
        delete static_cast<const CFDate*>(cf);
        break;
    case CFKind::string:
        delete static_cast<const CFString*>(cf);
        break;
    case CFKind::array:
        delete static_cast<const CFArray*>(cf);
        break;
    }
}
