#pragma once
#include "utctime.h"

#include <string>

namespace tsinfo {

// a / b rounded down, for a of either sign (b > 0).
int64_t floorDiv(int64_t a, int64_t b);
// The moment that lies at broadcast seconds on the scale of seconds(), to the nearest tenth, in whole seconds.
DateTime wholeSecondAt(double seconds);
// "2024-04-01 21:00:00", with separator between the date and the time.
std::string timeText(const DateTime& t, char separator);
// The moment that lies at broadcast seconds on the scale of seconds(), to the nearest tenth, as timeText
// shows it, and its tenth behind a dot when that is not 0: "2024-04-01T21:00:04.3".
std::string timeAt(double seconds, char separator);

}
