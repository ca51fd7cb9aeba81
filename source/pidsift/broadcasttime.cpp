#include "analysis.h"
#include "section.h"
#include "slicer.h"

namespace {
// The longest time section whose CRC_32 lies inside the packet that begins it at byte 5.
constexpr int maxInPacketLength = shortPacket - 5 - sectionHeaderSize;

// Month lengths from March on, so that February, whose length varies, comes last.
constexpr int marchFirstMonths = 12;
constexpr int marchFirstLength[marchFirstMonths] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

// Days of a common year before each month, January first.
constexpr int daysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int bcd(unsigned char byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Leap years from year 1 to year, the proleptic Gregorian calendar (negative before year 1).
int64_t leapsThrough(int64_t year) { return floorDiv(year, 4) - floorDiv(year, 100) + floorDiv(year, 400); }
}

int Analysis::TOTPacket(const unsigned char* p, dateRec* date) const
{
    *date = dateRec{};
    // The tuner flags a packet it could not mend, and a TDT has no CRC_32 of its own to tell.
    packHead head;
    packetHeader(p, &head);
    const int tableId = p[5];
    const int length = dataLength(p);
    if (head.errorIndicator || (tableId != tdtTableId && tableId != totTableId) || length > maxInPacketLength ||
        !timeSectionCounts(p + 5, sectionHeaderSize + length))
        return 1;

    // MJD to a date in whole quarter days, so that every remainder is exact.
    int n4 = 4 * (p[8] * 256 + p[9] + 678912);
    int y = n4 / 1461;
    int b4 = n4 - 1461 * y + 4 * (y / 400) - 4 * (y / 100);
    bool yearAdded = b4 <= 0;
    if (yearAdded)
        b4 += 4 * (isLeap(y) ? 366 : 365);
    int month = 0;
    while (month < marchFirstMonths - 1 && b4 > 4 * marchFirstLength[month]) {
        b4 -= 4 * marchFirstLength[month];
        month++;
    }
    // b4 is positive here, so this rounds a part day up.
    date->day = (b4 + 3) / 4;
    date->month = month < 10 ? month + 3 : month - 9;
    date->year = date->month <= 2 && !yearAdded ? y + 1 : y;
    date->hour = bcd(p[10]);
    date->minute = bcd(p[11]);
    date->second = bcd(p[12]);
    return 0;
}

int64_t dateRecTodouble(const dateRec* date)
{
    int64_t year = date->year;
    int month = date->month < 1 ? 1 : date->month > 12 ? 12 : date->month;
    int64_t days = 365 * (year - 2000) + leapsThrough(year - 1) - leapsThrough(1999) + daysBeforeMonth[month - 1] +
                   (month > 2 && isLeap(year)) + date->day;
    return days * 86400 + int64_t{date->hour} * 3600 + int64_t{date->minute} * 60 + date->second;
}

int kirisute(int value, int divisor, int threshold)
{
    return value / divisor + (value % divisor >= threshold);
}
