#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOReturn.h>

#ifdef __cplusplus
extern "C" {
#endif

// Schedules an event of type for the owner myId at time; kIOReturnBadArgument when the platform
// does not know the type. Up to 10.10, kIOReturnNotReady for a time less than 30 s ahead.
IOReturn IOPMSchedulePowerEvent(CFDateRef time, CFStringRef myId, CFStringRef type);

// Cancels the scheduled event with this time, owner and type; kIOReturnNotFound when there is none.
IOReturn IOPMCancelScheduledPowerEvent(CFDateRef time, CFStringRef myId, CFStringRef type);

// The scheduled events, to be released by the caller; null when none is scheduled.
CFArrayRef IOPMCopyScheduledPowerEvents(void);

#ifdef __cplusplus
}
#endif
