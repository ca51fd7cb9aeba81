#include "datetime.h"

#include <cmath>
#include <cstdio>

namespace tsinfo {

DateTime timeAt(double start, double offset)
{
    // To the tenth first, so that 0.1 + 0.9 is the second 1 and not the end of the second 0.
    const int64_t tenths = std::llround((start + offset) * 10);
    return dateTimeOf(tenths >= 0 ? tenths / 10 : (tenths - 9) / 10);
}

std::string timeText(const DateTime& t, char separator)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, separator, t.hour,
                  t.minute, t.second);
    return text;
}

}
