#include <IOKit/pwr_mgt/IOPMLib.h>

#include "cfobject.h"

#include <algorithm>
#include <cmath>

namespace {

// The event types a schedule request may name.
constexpr const char* knownTypes[] = {"wake", "wakepoweron", "poweron", "sleep", "shutdown", "restart"};

// Whether type is one of knownTypes.
bool isKnownType(const std::string& type)
{
    for (const char* known : knownTypes)
        if (type == known)
            return true;
    return false;
}

// Logs the call verb with its arguments and reads them into event; false when one is missing.
bool takeRequest(const char* verb, CFDateRef time, CFStringRef myId, CFStringRef type, PowerEvent& event)
{
    const char* missing = "(null)";
    logCall(std::string(verb) + ' ' + (time ? timeText(time->at) : missing) + ' '
            + (myId ? fieldText(myId->utf8) : missing) + ' ' + (type ? fieldText(type->utf8) : missing));
    if (!time || !myId || !type)
        return false;
    event = PowerEvent{time->at, myId->utf8, type->utf8};
    return true;
}

// The time as the platform keeps it: up to 10.10 rounded down to a multiple of 30 s, for a schedule and
// for the cancel that has to name it alike.
double keptTime(double time)
{
    constexpr double step = 30;
    return pmRules() == PMRules::roundsAndRefusesSoon ? std::floor(time / step) * step : time;
}

}

IOReturn IOPMSchedulePowerEvent(CFDateRef time, CFStringRef myId, CFStringRef type)
{
    PowerEvent event;
    if (!takeRequest("schedule", time, myId, type, event) || !std::isfinite(event.time) || event.id.empty()
        || !isKnownType(event.type))
        return kIOReturnBadArgument;
    // Up to 10.10 a time less than 30 s ahead is refused; later systems take it, and drop it once past.
    constexpr double leastLead = 30;
    if (pmRules() == PMRules::roundsAndRefusesSoon && event.time < CFAbsoluteTimeGetCurrent() + leastLead)
        return kIOReturnNotReady;
    event.time = keptTime(event.time);
    return addEvent(storePath(), event);
}

IOReturn IOPMCancelScheduledPowerEvent(CFDateRef time, CFStringRef myId, CFStringRef type)
{
    PowerEvent event;
    if (!takeRequest("cancel", time, myId, type, event))
        return kIOReturnBadArgument;
    event.time = keptTime(event.time);
    return removeEvent(storePath(), event);
}

CFArrayRef IOPMCopyScheduledPowerEvents(void)
{
    logCall("copy");
    std::string path = storePath();
    std::vector<PowerEvent> events;
    IOReturn status = readEvents(path, events);
    // From 10.11 the events already past are dropped unseen; the store is rewritten only when it holds one.
    double now = CFAbsoluteTimeGetCurrent();
    auto past = [&](const PowerEvent& e) { return e.time < now; };
    if (status == kIOReturnSuccess && pmRules() == PMRules::dropsPast
        && std::any_of(events.begin(), events.end(), past)) {
        removeEventsBefore(path, now);
        events.erase(std::remove_if(events.begin(), events.end(), past), events.end());
    }
    if (status == kIOReturnSuccess && events.empty())
        return nullptr;
    // A store that cannot be read answers with an empty list rather than with none, so that a caller
    // goes on to a request and hears the error there instead of taking it for an empty store.
    return newEventArray(std::move(events));
}
