#include "datetime.h"

#include <cstdio>

namespace tsinfo {

std::string timeText(const DateTime& t, char separator)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, separator, t.hour,
                  t.minute, t.second);
    return text;
}

}
