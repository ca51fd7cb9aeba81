#pragma once
#include <cstdint>

// The broadcast's dates and times (ARIB STD-B10; ETSI EN 300 468 annex C). A UTC_time field holds the
// Modified Julian Date in 16 bits, then hours, minutes and seconds in two BCD digits each; Japanese
// broadcasts carry Japan time in it, with no zone.

// A date and time on the proleptic Gregorian calendar; all zero: none decoded.
struct DateTime {
    int32_t year = 0;
    int32_t month = 0;   // January = 1
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

bool operator==(const DateTime& a, const DateTime& b);

// Bytes of a UTC_time field.
constexpr int utcTimeSize = 5;

// The value of two BCD digits; nibbles above 9 count as they are.
inline int bcd(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }
// The UTC_time field at f.
DateTime dateTimeAt(const uint8_t* f);
// Whether the field at f is all ones: a time that is not known (an event's start_time may be).
bool unknownTime(const uint8_t* f);
// The Modified Julian Date of t's day (MJD 0 is 17 November 1858); t's month is taken as 1 to 12.
int64_t mjdOf(const DateTime& t);
// Seconds from the start of MJD 0 to t (before it, negative).
int64_t seconds(const DateTime& t);
// The date and time count seconds from the start of MJD 0.
DateTime dateTimeOf(int64_t count);

// value / divisor truncated, plus 1 when the remainder is threshold or more.
int kirisute(int value, int divisor, int threshold);
