#pragma once

// A recording IOService and IOLog, linked in place of the plain ones: every call that reaches IOService's
// own implementation, and every line logged, goes into one journal in order, and IOService answers what
// the test asks it to.

#include <IOKit/IOService.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One call of an IOService implementation with its arguments, or one IOLog line (what = "IOLog").
struct Event {
    std::string what;
    const IOService *self;
    const void *object;   // the dictionary, provider or client
    UInt32 number;        // the options or the message type
    const void *pointer;  // the score, open argument or message argument
    std::string text;     // what IOLog wrote

    Event(std::string what, const IOService *self, const void *object = nullptr, UInt32 number = 0,
          const void *pointer = nullptr, std::string text = "")
        : what(std::move(what)), self(self), object(object), number(number), pointer(pointer), text(std::move(text))
    {
    }

    bool operator==(const Event &other) const
    {
        return what == other.what && self == other.self && object == other.object && number == other.number &&
               pointer == other.pointer && text == other.text;
    }
};

std::ostream &operator<<(std::ostream &out, const Event &event);

// What the base's implementations answer: bool operations answer yes; probe answers probeAnswer;
// message answers messageAnswer.
struct BaseAnswers {
    bool yes = true;
    IOService *probeAnswer = nullptr;
    IOReturn messageAnswer = kIOReturnSuccess;
};

extern std::vector<Event> journal;
extern BaseAnswers baseAnswers;
