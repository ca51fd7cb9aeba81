/*
 * Answers the printers' shared questions from one report, which the view refers to rather than
 * copies and so must not outlive.
 */
#include "view.h"

namespace tsinfo {

View::View(const Report& report)
    : r(report),
      drops(total(report.drops)),
      errors(total(report.errors)),
      scrambled(total(report.scrambled)),
      bursts(report.bursts.size() + report.burstsLeftOut)
{
    // The report's last is an offset from start, so without start neither end can be told.
    if (report.start) {
        first = wholeSecondAt(*report.start);
        last = wholeSecondAt(*report.start + report.last);
    }
}

const std::string* View::eventName(int serviceId, int eventId) const
{
    const Event* e = presentEvent(r, serviceId, eventId);
    return e && e->name ? &*e->name : nullptr;
}

const std::string* View::serviceName(int serviceId) const
{
    const ServiceName* s = find(r.services, serviceId);
    return s && !s->name.empty() ? &s->name : nullptr;
}

}
