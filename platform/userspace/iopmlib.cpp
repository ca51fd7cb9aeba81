#include <IOKit/pwr_mgt/IOPMLib.h>

#include "cfobject.h"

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

}

IOReturn IOPMSchedulePowerEvent(CFDateRef time, CFStringRef myId, CFStringRef type)
{
    PowerEvent event;
    if (!takeRequest("schedule", time, myId, type, event) || !std::isfinite(event.time) || event.id.empty()
        || !isKnownType(event.type))
        return kIOReturnBadArgument;
    return addEvent(storePath(), event);
}

IOReturn IOPMCancelScheduledPowerEvent(CFDateRef time, CFStringRef myId, CFStringRef type)
{
    PowerEvent event;
    if (!takeRequest("cancel", time, myId, type, event))
        return kIOReturnBadArgument;
    return removeEvent(storePath(), event);
}

CFArrayRef IOPMCopyScheduledPowerEvents(void)
{
    logCall("copy");
    std::vector<PowerEvent> events;
    IOReturn status = readEvents(storePath(), events);
    if (status == kIOReturnSuccess && events.empty())
        return nullptr;
    // A store that cannot be read answers with an empty list rather than with none, so that a caller
    // goes on to a request and hears the error there instead of taking it for an empty store.
    return newEventArray(std::move(events));
}
