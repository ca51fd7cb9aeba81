#include "wakesched.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The tool's own exit statuses; a platform answer is passed on unchanged instead.
namespace Status {
enum : int {
    argumentCount = 1,     // not exactly four arguments
    typeEmpty = 2,
    timeEmpty = 3,
    idEmpty = 4,
    argumentTooLong = 5,   // time or id over 63 characters, type over 31
};
}

// The least time from now to a scheduled event. Up to 10.10 the platform refuses less with
// kIOReturnNotReady; from 10.11 it accepts any time and drops an event already past unseen, so a
// wake-up booked too late would be lost without a word. The tool refuses it alike on every version.
constexpr CFAbsoluteTime leastLead = 30;

// Buffer sizes, the terminating NUL included.
constexpr size_t timeSize = 64;
constexpr size_t idSize = 64;
constexpr size_t typeSize = 32;

// Copies text into buffer of size bytes; false, with nothing copied, when it does not fit.
bool copyArgument(char* buffer, size_t size, const char* text)
{
    size_t length = strnlen(text, size);
    if (length == size)
        return false;
    memcpy(buffer, text, length + 1);
    return true;
}

// Releases cf when it exists.
void release(CFTypeRef cf)
{
    if (cf)
        CFRelease(cf);
}

}

Outcome wakesched(int argc, char** argv)
{
    if (argc != 5)
        return {Status::argumentCount, "needs four arguments: MODE TIME ID TYPE"};
    // strtol, unlike atoi, is defined past the range of int; such a mode is neither 0 nor 1.
    long mode = strtol(argv[1], nullptr, 10);
    char time[timeSize];
    char id[idSize];
    char type[typeSize];
    // A cut id or type would name another event, so a long argument is refused rather than cut.
    if (!copyArgument(time, timeSize, argv[2]))
        return {Status::argumentTooLong, "TIME is longer than 63 characters"};
    if (!copyArgument(id, idSize, argv[3]))
        return {Status::argumentTooLong, "ID is longer than 63 characters"};
    if (!copyArgument(type, typeSize, argv[4]))
        return {Status::argumentTooLong, "TYPE is longer than 31 characters"};
    if (type[0] == '\0')
        return {Status::typeEmpty, "TYPE is empty"};
    if (time[0] == '\0')
        return {Status::timeEmpty, "TIME is empty"};
    if (id[0] == '\0')
        return {Status::idEmpty, "ID is empty"};
    CFAbsoluteTime at = strtod(time, nullptr);
    // Written so that a NaN time is refused too.
    if (mode == 1 && !(at >= CFAbsoluteTimeGetCurrent() + leastLead))
        return {kIOReturnNotReady, "TIME is less than 30 seconds from now"};

    CFStringRef typeString = CFStringCreateWithCString(kCFAllocatorDefault, type, kCFStringEncodingMacRoman);
    CFDateRef date = CFDateCreate(kCFAllocatorDefault, at);
    CFStringRef idString = CFStringCreateWithCString(kCFAllocatorDefault, id, kCFStringEncodingMacRoman);

    // Only whether a list comes back matters: none means that no event at all is scheduled.
    CFArrayRef events = IOPMCopyScheduledPowerEvents();
    bool anyScheduled = events != nullptr;
    release(events);

    IOReturn result = kIOReturnSuccess;
    if (anyScheduled && mode == 0)
        result = IOPMCancelScheduledPowerEvent(date, idString, typeString);
    else if (mode == 1)
        result = IOPMSchedulePowerEvent(date, idString, typeString);

    release(typeString);
    release(idString);
    release(date);
    return {result, nullptr};
}
