#include "datetime.h"

#include <cmath>
#include <cstdio>

namespace tsinfo {

namespace {

// Days from 1970-01-01 (MJD 40587) on the proleptic Gregorian calendar, with a year that starts in March so
// that February, whose length varies, comes last.
constexpr int64_t mjdOfUnixEpoch = 40587;
constexpr int64_t daysOfEra = 146097;   // 400 years
constexpr int64_t marchOfEra = 719468;  // days from 0000-03-01 to 1970-01-01
constexpr int64_t secondsPerDay = 86400;

int64_t daysOfDate(int64_t year, int month, int day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    return era * daysOfEra + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - marchOfEra;
}

void dateOfDays(int64_t days, DateTime* t)
{
    days += marchOfEra;
    const int64_t era = (days >= 0 ? days : days - daysOfEra + 1) / daysOfEra;
    const int64_t dayOfEra = days - era * daysOfEra;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    t->day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    t->month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    t->year = static_cast<int>(yearOfEra + era * 400 + (t->month <= 2));
}

}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

int bcd(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

bool operator==(const DateTime& a, const DateTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

DateTime dateTimeAt(const uint8_t* f)
{
    DateTime t;
    dateOfDays((f[0] << 8 | f[1]) - mjdOfUnixEpoch, &t);
    t.hour = bcd(f[2]);
    t.minute = bcd(f[3]);
    t.second = bcd(f[4]);
    return t;
}

bool unknownTime(const uint8_t* f)
{
    for (int k = 0; k < utcTimeSize; k++)
        if (f[k] != 0xFF)
            return false;
    return true;
}

int64_t seconds(const DateTime& t)
{
    return (daysOfDate(t.year, t.month, t.day) + mjdOfUnixEpoch) * secondsPerDay + t.hour * 3600 + t.minute * 60 +
           t.second;
}

std::string timeText(const DateTime& t, char separator)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, separator, t.hour,
                  t.minute, t.second);
    return text;
}

std::string timeAt(double seconds, char separator)
{
    const int64_t tenths = std::llround(seconds * 10);
    const int64_t whole = floorDiv(tenths, 10);
    const int64_t days = floorDiv(whole, secondsPerDay);
    const int64_t inDay = whole - days * secondsPerDay;
    DateTime t;
    dateOfDays(days - mjdOfUnixEpoch, &t);
    t.hour = static_cast<int>(inDay / 3600);
    t.minute = static_cast<int>(inDay / 60 % 60);
    t.second = static_cast<int>(inDay % 60);
    const int tenth = static_cast<int>(tenths - whole * 10);
    return timeText(t, separator) + (tenth ? "." + std::to_string(tenth) : "");
}

}
