#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "pmstore.h"

#include <string>
#include <type_traits>
#include <vector>

// What a stand-in object is; the first member of each, so CFRelease can read it through any reference.
enum class CFKind { date, string, array };

// A moment.
struct CFDate {
    CFKind kind;
    CFAbsoluteTime at;
};

// A text, converted to UTF-8 when made.
struct CFString {
    CFKind kind;
    std::string utf8;
};

// The list IOPMCopyScheduledPowerEvents hands out: the events it read.
struct CFArray {
    CFKind kind;
    std::vector<PowerEvent> events;
};

// Reading the kind through a CFTypeRef is sound only while each object starts with it.
static_assert(std::is_standard_layout_v<CFDate> && std::is_standard_layout_v<CFString>
              && std::is_standard_layout_v<CFArray>);

// Makes the list of events; null when out of memory.
CFArrayRef newEventArray(std::vector<PowerEvent> events);
