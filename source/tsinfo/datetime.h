#pragma once
#include "utctime.h"

#include <string>

namespace tsinfo {

// "2024-04-01 21:00:00", with separator between the date and the time.
std::string timeText(const DateTime& t, char separator);

}
