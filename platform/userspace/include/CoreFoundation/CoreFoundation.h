#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Any object a Create or Copy call makes.
typedef const void* CFTypeRef;
// Where objects get their memory; the stand-in knows only the default.
typedef const struct CFAllocator* CFAllocatorRef;
// Seconds, possibly fractional, since 1 January 2001 00:00:00 GMT.
typedef double CFAbsoluteTime;
// A moment, made from a CFAbsoluteTime.
typedef const struct CFDate* CFDateRef;
// An immutable text, kept as UTF-8.
typedef const struct CFString* CFStringRef;
// An immutable list of objects.
typedef const struct CFArray* CFArrayRef;
// The character set of a C string handed to CFStringCreateWithCString.
typedef uint32_t CFStringEncoding;

// Each byte one Mac OS Roman character; the only encoding the stand-in reads.
enum { kCFStringEncodingMacRoman = 0 };

// The allocator to pass when no other is wanted.
extern const CFAllocatorRef kCFAllocatorDefault;

// The current moment, from the system clock.
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

// Makes a date at the moment at; null when out of memory.
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);

// Makes a string from the NUL-terminated cStr in encoding; null for an encoding the stand-in does not read.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding);

// Destroys an object made by a Create or Copy call; a null object aborts, as it crashes on a Mac.
void CFRelease(CFTypeRef cf);

#ifdef __cplusplus
}
#endif
