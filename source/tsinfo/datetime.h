#pragma once
#include "utctime.h"

#include <string>

namespace tsinfo {

// The time offset seconds after start (seconds from the start of MJD 0, to a tenth), to the second.
DateTime timeAt(double start, double offset);
// "2024-04-01 21:00:00", with separator between the date and the time.
std::string timeText(const DateTime& t, char separator);

}
