/*
 * Converts between the broadcast's time field, calendar dates and seconds counted from MJD 0.
 * Decoding and dateTimeOf go through dateOfDays, while mjdOf and seconds go through its inverse,
 * daysOfDate. Those two count days from 1970-01-01, so their callers shift by mjdOfUnixEpoch.
 */
#include "utctime.h"

namespace {

// Days from 1970-01-01 (MJD 40587) on the proleptic Gregorian calendar, with a year that starts in March so
// that February, whose length varies, comes last; exact for any year.
constexpr int64_t mjdOfUnixEpoch = 40587;
constexpr int64_t daysOfEra = 146097;   // 400 years
constexpr int64_t marchOfEra = 719468;  // days from 0000-03-01 to 1970-01-01
constexpr int64_t secondsOfDay = 86400;

int64_t daysOfDate(int64_t year, int month, int64_t day)
{
    month = month < 1 ? 1 : month > 12 ? 12 : month;
    // January and February belong to the year before: 2024-02-29 counts as month 11 of 2023.
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted first: -1 lies in era -1, not
    // 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // (153 * m + 2) / 5 is the days before month m, March being 0: 0, 31, 61, 92 and so on.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    return era * daysOfEra + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - marchOfEra;
}

void dateOfDays(int64_t days, DateTime* t)
{
    days += marchOfEra;
    const int64_t era = (days >= 0 ? days : days - daysOfEra + 1) / daysOfEra;
    const int64_t dayOfEra = days - era * daysOfEra;
    // Takes out the leap days before dividing by 365. The era's last day, 146096, gives (146096 -
    // 100 + 4 - 1) / 365 = 399, not a year 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    t->day = static_cast<int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    t->month = static_cast<int32_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    t->year = static_cast<int32_t>(yearOfEra + era * 400 + (t->month <= 2));
}

}

bool operator==(const DateTime& a, const DateTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

DateTime dateTimeAt(const uint8_t* f)
{
    DateTime t;
    // 0xEB 0xF1 is MJD 60401, day 19814 from 1970: 2024-04-01. An all-ones field is decoded too,
    // to hour 165, so unknownTime must be asked separately.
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

int64_t mjdOf(const DateTime& t) { return daysOfDate(t.year, t.month, t.day) + mjdOfUnixEpoch; }

int64_t seconds(const DateTime& t)
{
    return mjdOf(t) * secondsOfDay + int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
}

DateTime dateTimeOf(int64_t count)
{
    int64_t days = count / secondsOfDay, rest = count % secondsOfDay;
    // The remainder has the sign of count: -1 becomes second 86399 of the day before.
    if (rest < 0) {
        rest += secondsOfDay;
        days--;
    }
    DateTime t;
    dateOfDays(days - mjdOfUnixEpoch, &t);
    t.hour = static_cast<int32_t>(rest / 3600);
    t.minute = static_cast<int32_t>(rest / 60 % 60);
    t.second = static_cast<int32_t>(rest % 60);
    return t;
}

int kirisute(int value, int divisor, int threshold)
{
    // With divisor 5 and threshold 3, 17 gives 3 and 18 gives 4.
    return value / divisor + (value % divisor >= threshold);
}
