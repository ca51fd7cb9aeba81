/*
 * Follows a broadcast time packet to a count of seconds: TOTPacket decodes a hand-built TDT or TOT
 * into a dateRec, and dateRecTodouble turns that record into seconds in which 31 December 1999,
 * 00:00:00, is zero. TOTPacket gives 0 for a packet it takes and 1 for one it refuses, and a
 * refusal also zeroes the record. The expected dates come from worked examples and from two
 * calendar functions that do not use the decoder. The rounding division kirisute is tested by
 * itself.
 */
#include "analysis.h"
#include "slicer.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Time {
    unsigned char hour, minute, second;   // as the section carries them, two BCD digits each
};

// A packet on PID 0x0014 that begins a section with this table_id and section_length field,
// carrying mjd and time, stuffed with 0xFF; a TOT that ends within the 204 bytes ends with its CRC_32.
struct TimePacket {
    // Longer than the 188 bytes a TOT must end in, so that length 0xB5, which ends at 8 + 181 =
    // 189, still gets a correct CRC_32 and is refused for its end alone.
    unsigned char bytes[longPacket];
    TimePacket(int tableId, int lengthField, int mjd, Time time)
    {
        std::memset(bytes, 0xFF, sizeof bytes);
        // The pointer_field in byte 4 is 0, so table_id stands at byte 5, the length in 6 and 7,
        // the MJD in 8 and 9 and the time in 10 to 12.
        const unsigned char head[] = {syncByte, 0x40, 0x14, 0x10, 0x00, static_cast<unsigned char>(tableId),
                                      static_cast<unsigned char>(lengthField >> 8),
                                      static_cast<unsigned char>(lengthField), static_cast<unsigned char>(mjd >> 8),
                                      static_cast<unsigned char>(mjd), time.hour, time.minute, time.second};
        std::memcpy(bytes, head, sizeof head);
        // section_length counts the bytes that follow its field, and only its low 12 bits belong
        // to it: 0x701A gives an end of 8 + 26 = 34.
        const int end = 8 + (lengthField & 0x0FFF);
        // The bound keeps the CRC_32 inside bytes: length 0xFFF would end at 4103, so that packet
        // goes without one.
        if (tableId == 0x73 && end <= longPacket) {
            const uint32_t crc = tsbuild::crc32(bytes + 5, static_cast<size_t>(end - 4 - 5));
            for (int k = 0; k < 4; k++)
                bytes[end - 4 + k] = static_cast<unsigned char>(crc >> (24 - 8 * k));
        }
    }
};

TimePacket tdt(int mjd, Time time) { return TimePacket(0x70, 0x7005, mjd, time); }

// Days from 1970-01-01 to a Gregorian date, and back (the era-based civil calendar algorithms).
long daysFromCivil(long y, long m, long d)
{
    // January and February count with the year before, which puts the leap day last. For
    // 2012-02-29: y 2011, era 5, yoe 11, doy 337 + 28 = 365, doe 4382, result 730485 + 4382 -
    // 719468 = 15399.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long z, long* y, long* m, long* d)
{
    // Moves the origin to 1 March of year 0, where an era of 400 years begins. 15399 becomes
    // 734867, then era 5 and doe 4382.
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    // The leap days come off before the division: doe 4382 gives 4379 / 365 = 11, where 4382 / 365
    // would give 12.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

constexpr long unixEpochMJD = 40587;

// A TDT has no CRC_32, so the tuner's flag is all that tells a damaged one; a TOT must end in its
// packet with its CRC_32 right.
TEST(TOTPacket, AcceptsAWholeTDTOrTOTThatIsNotFlaggedDamaged)
{
    enum Damage { none, flagged, crcByte };
    const struct {
        const char* meaning;
        int tableId;
        int lengthField;
        Damage damage;
        int result;
    } cases[] = {
        {"TDT", 0x70, 0x7005, none, 0},
        {"TDT too long", 0x70, 0x7006, none, 1},
        {"TDT too short", 0x70, 0x7004, none, 1},
        {"TDT, upper bits of byte 6 take no part", 0x70, 0x0005, none, 0},
        {"TDT of length 5 + 256", 0x70, 0x7105, none, 1},
        {"TDT flagged with transport_error_indicator", 0x70, 0x7005, flagged, 1},
        {"TOT of the smallest length", 0x73, 0x7009, none, 0},
        {"TOT with descriptors", 0x73, 0x701A, none, 0},
        {"TOT that ends with the packet", 0x73, 0x70B4, none, 0},
        {"TOT that ends past the 188 bytes", 0x73, 0x70B5, none, 1},
        {"TOT of the largest length", 0x73, 0xFFFF, none, 1},
        {"TOT too short", 0x73, 0x7008, none, 1},
        {"TOT with a wrong CRC_32", 0x73, 0x701A, crcByte, 1},
        {"TOT flagged with transport_error_indicator", 0x73, 0x701A, flagged, 1},
        {"stuffing section", 0x72, 0x7005, none, 1},
        {"PAT", 0x00, 0xB00D, none, 1},
    };
    for (const auto& c : cases) {
        TimePacket packet(c.tableId, c.lengthField, 0xDAB2, {0x12, 0x34, 0x56});
        // The flag lies outside the bytes the CRC_32 covers, so a flagged TOT still has a right
        // CRC_32 and must be refused for the flag alone.
        if (c.damage == flagged)
            packet.bytes[1] |= 0x80;
        else if (c.damage == crcByte)
            packet.bytes[8 + (c.lengthField & 0x0FFF) - 1] ^= 0x01;
        // Preset to other values, so a refusal that left the record untouched would fail the
        // comparison with zeros.
        dateRec date = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(Analysis().TOTPacket(packet.bytes, &date), c.result) << c.meaning;
        const dateRec want = c.result == 0 ? dateRec{2012, 2, 29, 12, 34, 56} : dateRec{};
        EXPECT_EQ(std::memcmp(&date, &want, sizeof date), 0) << c.meaning;
    }
}

// 0xDAB2 is 55986 and 31 December 1999 is MJD 51543, so the first count is 4443 * 86400 + 45296 =
// 383920496. A time byte 0x5A reads as 5 * 10 + 10 = 60, and the count adds such a time as it
// stands.
TEST(TOTPacket, DecodesWorkedDatesAndTheirCounts)
{
    const struct {
        const char* meaning;
        int mjd;
        Time time;
        dateRec date;
        int64_t count;
    } cases[] = {
        {"29 February of a leap year", 0xDAB2, {0x12, 0x34, 0x56}, {2012, 2, 29, 12, 34, 56}, 383920496},
        {"last second of 2009", 0xD79C, {0x23, 0x59, 0x59}, {2009, 12, 31, 23, 59, 59}, 315705599},
        {"early 2010", 0xD79D, {0x00, 0x00, 0x05}, {2010, 1, 1, 0, 0, 5}, 315705605},
        {"mid-February of a common year", 0xD7C9, {0x00, 0x00, 0x00}, {2010, 2, 14, 0, 0, 0}, 319507200},
        {"1 March of a common year", 0xD7D8, {0x00, 0x00, 0x00}, {2010, 3, 1, 0, 0, 0}, 320803200},
        {"largest MJD", 0xFFFF, {0x23, 0x59, 0x59}, {2038, 4, 22, 23, 59, 59}, 1208995199},
        {"first day of the scale", 51544, {0x00, 0x00, 0x00}, {2000, 1, 1, 0, 0, 0}, 86400},
        {"day before the scale's start", 51542, {0x00, 0x00, 0x00}, {1999, 12, 30, 0, 0, 0}, -86400},
        {"smallest exact MJD", 15063, {0x00, 0x00, 0x00}, {1900, 2, 13, 0, 0, 0}, -3151872000},
        {"time nibbles above 9 are not rejected", 0xD79D, {0x5A, 0x5A, 0x5A}, {2010, 1, 1, 60, 60, 60}, 315925260},
    };
    for (const auto& c : cases) {
        TimePacket packet = tdt(c.mjd, c.time);
        dateRec date;
        ASSERT_EQ(Analysis().TOTPacket(packet.bytes, &date), 0) << c.meaning;
        EXPECT_EQ(std::memcmp(&date, &c.date, sizeof date), 0)
            << c.meaning << ": " << date.year << '-' << date.month << '-' << date.day << ' ' << date.hour << ':'
            << date.minute << ':' << date.second;
        EXPECT_EQ(dateRecTodouble(&date), c.count) << c.meaning;
    }
}

// civilFromDays gives the date the decoder must match and daysFromCivil the count, so a wrong
// month length or leap rule stops the test at the first MJD it affects. 65535 is the largest value
// the 16-bit field holds.
TEST(TOTPacket, GivesTheCalendarDateForEveryMJDFrom15063)
{
    Analysis analysis;
    for (int mjd = 15063; mjd <= 65535; mjd++) {
        TimePacket packet = tdt(mjd, {0x00, 0x00, 0x00});
        dateRec date;
        ASSERT_EQ(analysis.TOTPacket(packet.bytes, &date), 0);
        long y, m, d;
        civilFromDays(mjd - unixEpochMJD, &y, &m, &d);
        ASSERT_EQ(date.year, y) << "MJD " << mjd;
        ASSERT_EQ(date.month, m) << "MJD " << mjd;
        ASSERT_EQ(date.day, d) << "MJD " << mjd;
        // 31 December 1999 counts zero.
        int64_t days = daysFromCivil(y, m, d) - daysFromCivil(1999, 12, 31);
        ASSERT_EQ(dateRecTodouble(&date), days * 86400) << "MJD " << mjd;
    }
}

// These packets are still accepted, but their dates are held only to a valid range of months, days
// and years, not to the exact calendar day.
TEST(TOTPacket, StaysInItsTablesBelowMJD15063)
{
    Analysis analysis;
    for (int mjd = 0; mjd < 15063; mjd++) {
        TimePacket packet = tdt(mjd, {0x00, 0x00, 0x00});
        dateRec date;
        ASSERT_EQ(analysis.TOTPacket(packet.bytes, &date), 0);
        ASSERT_TRUE(date.month >= 1 && date.month <= 12) << "MJD " << mjd;
        ASSERT_TRUE(date.day >= 1 && date.day <= 31) << "MJD " << mjd;
        ASSERT_TRUE(date.year >= 1858 && date.year <= 1900) << "MJD " << mjd;
    }
}

// 1900 has no 29 February although 4 divides it; 2000 has one because 400 divides it.
TEST(DateRecTodouble, CountsOneSecondAcrossMonthAndYearEnds)
{
    const struct {
        const char* meaning;
        dateRec before, after;
    } cases[] = {
        {"end of February, common year", {2010, 2, 28, 23, 59, 59}, {2010, 3, 1, 0, 0, 0}},
        {"end of February, leap year", {2012, 2, 29, 23, 59, 59}, {2012, 3, 1, 0, 0, 0}},
        {"end of February, 2000", {2000, 2, 29, 23, 59, 59}, {2000, 3, 1, 0, 0, 0}},
        {"end of February, 1900", {1900, 2, 28, 23, 59, 59}, {1900, 3, 1, 0, 0, 0}},
        {"end of the year", {2010, 12, 31, 23, 59, 59}, {2011, 1, 1, 0, 0, 0}},
        {"end of the scale's first day", {1999, 12, 31, 23, 59, 59}, {2000, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateRecTodouble(&c.after) - dateRecTodouble(&c.before), 1) << c.meaning;
}

// The month is clamped, not carried into the next year: month 13 of 2010 counts as December 2010,
// not as January 2011.
TEST(DateRecTodouble, TakesMonthsOutsideTheYearAsItsEnds)
{
    const struct {
        const char* meaning;
        dateRec date, sameAs;
    } cases[] = {
        {"month 0 as January", {2010, 0, 5, 1, 2, 3}, {2010, 1, 5, 1, 2, 3}},
        {"negative month as January", {2010, -40, 5, 1, 2, 3}, {2010, 1, 5, 1, 2, 3}},
        {"month 13 as December", {2010, 13, 5, 1, 2, 3}, {2010, 12, 5, 1, 2, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateRecTodouble(&c.date), dateRecTodouble(&c.sameAs)) << c.meaning;
    // TOTPacket leaves this same record after a refusal, so month 0 and day 0 must give a count
    // too.
    const dateRec none = {};
    EXPECT_LT(dateRecTodouble(&none), 0) << "the all-zero record lies long before the scale's start";
}

// The quotient goes up by one when the remainder reaches the threshold: 16 leaves 6 and stays at
// 1, 17 leaves 7 and gives 2.
TEST(Kirisute, CarriesSevenTenthsAndMoreUp)
{
    const struct {
        int value, divisor, threshold, result;
    } cases[] = {
        {0, 10, 7, 0}, {6, 10, 7, 0}, {7, 10, 7, 1}, {16, 10, 7, 1}, {17, 10, 7, 2},
        {23, 10, 7, 2}, {27, 10, 7, 3}, {29, 10, 7, 3}, {30, 10, 7, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kirisute(c.value, c.divisor, c.threshold), c.result) << c.value << '/' << c.divisor;
}

}
