#pragma once
#include "report.h"

#include <optional>
#include <string>

// What the printers show of a report that is none of its fields, derived once so that the text, the JSON
// and the picture say the same: the span of time, the time of a moment, the names of events and services,
// the totals of the drop check.
namespace tsinfo {

class View {
public:
    explicit View(const Report& report);

    const Report& r;
    // The clock's reading at the first and the last packet, to the second (the reading in tenths, floored);
    // none without a time packet.
    std::optional<DateTime> first, last;
    uint64_t drops = 0, errors = 0, scrambled = 0;   // of every PID
    uint64_t bursts = 0;                             // those kept and those left out

    // Broadcast seconds, on the scale of seconds(), of a moment whose reading is clock seconds from the
    // first packet's (a burst's or a change's clock); none without a time packet.
    std::optional<double> timeOf(double clock) const
    {
        return r.start ? std::optional<double>(*r.start + clock) : std::nullopt;
    }
    // The name of a service's event, in the 8-unit code as broadcast, when a kept present event gives one.
    const std::string* eventName(int serviceId, int eventId) const;
    // The name of a service as its SDT gives it, when it does and it is not empty.
    const std::string* serviceName(int serviceId) const;
};

}
