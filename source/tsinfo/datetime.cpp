/*
 * Turns fractional broadcast seconds into dates and text, rounding to tenths in the same way for
 * the whole second and for the tenth shown behind it.
 */
#include "datetime.h"

#include <cmath>
#include <cstdio>

namespace tsinfo {

// Truncation leaves an inexact quotient of mixed signs one too high: -7 / 10 gives 0, corrected to
// -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

DateTime wholeSecondAt(double seconds)
{
    // To the tenth first, so that 0.1 + 0.9 is the second 1 and not the end of the second 0.
    return dateTimeOf(floorDiv(std::llround(seconds * 10), 10));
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
    // Stays within 0 to 9 before MJD 0 too: -7 tenths give -7 + 10 = 3.
    const int tenth = static_cast<int>(tenths - floorDiv(tenths, 10) * 10);
    return timeText(wholeSecondAt(seconds), separator) + (tenth ? "." + std::to_string(tenth) : "");
}

}
