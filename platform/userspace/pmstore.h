#pragma once

#include <IOKit/IOReturn.h>

#include <string>
#include <string_view>
#include <vector>

// One scheduled power event; texts in UTF-8.
struct PowerEvent {
    double time;        // seconds since 1 January 2001 00:00:00 GMT
    std::string id;     // the owner
    std::string type;   // "wake", "poweron" and so on
};

// Same time, owner and type.
bool operator==(const PowerEvent& a, const PowerEvent& b);

// The store's path: PM_EVENTS_FILE, else tevra/pm-events under the user's state directory; empty when
// there is no home to find it in.
std::string storePath();

// The text of a time: the shortest decimal that reads back as the same number, without an exponent
// unless that takes over 63 characters.
std::string timeText(double time);

// The text of an id or a type: controls, space, backslash and DEL written as \ and three octal digits.
std::string fieldText(std::string_view field);

// One store line, without its newline: time, id and type, a space between each.
std::string eventLine(const PowerEvent& event);

// Reads one store line, without its newline, into event; false when it is not an event.
bool parseEventLine(std::string_view line, PowerEvent& event);

// Reads the events of the store at path, in their order; a missing store holds none.
// kIOReturnNotReadable when it cannot be read, kIOReturnBadMedia when a line is not an event.
IOReturn readEvents(const std::string& path, std::vector<PowerEvent>& events);

// Adds event to the store at path, in time order, unless it is there already; makes missing directories.
IOReturn addEvent(const std::string& path, const PowerEvent& event);

// Removes event from the store at path; kIOReturnNotFound when it is not there.
IOReturn removeEvent(const std::string& path, const PowerEvent& event);

// Removes every event earlier than time from the store at path.
IOReturn removeEventsBefore(const std::string& path, double time);

// The power management the stand-in plays, by PM_SYSTEM_VERSION ("10.10", "10.11.6", "14.2"...). Up to
// 10.10 IOKit rounds a schedule's time down to a multiple of 30 s and refuses one less than 30 s ahead;
// from 10.11, and when the setting is unset or unreadable, the power daemon takes any time and drops the
// events already past when the list is read.
enum class PMRules { roundsAndRefusesSoon, dropsPast };
PMRules pmRules();

// Appends line and a newline to the file that PM_CALL_LOG names, when it names one.
void logCall(const std::string& line);
