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

// Schedules (mode 1) or cancels (mode 0) the power event of type for id at time; the result is the exit status.
int wakesched(int argc, char** argv)
{
    if (argc != 5)
        return Status::argumentCount;
    // strtol, unlike atoi, is defined past the range of int; such a mode is neither 0 nor 1.
    long mode = strtol(argv[1], nullptr, 10);
    char time[timeSize];
    char id[idSize];
    char type[typeSize];
    // A cut id or type would name another event, so a long argument is refused rather than cut.
    if (!copyArgument(time, timeSize, argv[2]) || !copyArgument(id, idSize, argv[3])
        || !copyArgument(type, typeSize, argv[4]))
        return Status::argumentTooLong;
    if (type[0] == '\0')
        return Status::typeEmpty;
    if (time[0] == '\0')
        return Status::timeEmpty;
    if (id[0] == '\0')
        return Status::idEmpty;

    CFStringRef typeString = CFStringCreateWithCString(kCFAllocatorDefault, type, kCFStringEncodingMacRoman);
    CFDateRef date = CFDateCreate(kCFAllocatorDefault, strtod(time, nullptr));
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
    return result;
}
