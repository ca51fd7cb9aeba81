#include "analysis.h"
#include "clock.h"

namespace {
// The start of the scale of dateRecTodouble, which counts it 0.
constexpr DateTime scaleStart = {1999, 12, 31, 0, 0, 0};
}

int Analysis::TOTPacket(const unsigned char* p, dateRec* date) const
{
    *date = dateRec{};
    return believedTime(p, date) ? 0 : 1;
}

int64_t dateRecTodouble(const dateRec* date) { return seconds(*date) - seconds(scaleStart); }
