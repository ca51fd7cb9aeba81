/*
 * Replaces IOService's behaviour with bookkeeping: apart from free, each method appends an Event
 * to the shared journal, and those with a result take it from baseAnswers. No provider is kept, no
 * client is opened and nothing is retained, so state has to be checked through the journal. Both
 * globals outlive a single test, so a test that compares the whole journal has to start from a
 * cleared one.
 */
#include "recording_base.h"

#include <IOKit/IOLib.h>

#include <stdarg.h>
#include <stdio.h>

// Events hold bare addresses without a reference, so they serve for comparison and may outlast the
// objects they name.
std::vector<Event> journal;
BaseAnswers baseAnswers;

std::ostream &operator<<(std::ostream &out, const Event &event)
{
    return out << event.what << "(self " << event.self << ", object " << event.object << ", number " << event.number
               << ", pointer " << event.pointer << ", text \"" << event.text << "\")";
}

void IOLog(const char *format, ...)
{
    // vsnprintf cuts the text to fit, so a longer line is journalled as its first 255 characters.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    journal.push_back({"IOLog", nullptr, nullptr, 0, nullptr, line});
}

OSDefineMetaClassAndStructors(IOService, IORegistryEntry)

bool IOService::init(OSDictionary *dictionary)
{
    journal.push_back({"init", this, dictionary});
    return baseAnswers.yes;
}

IOService *IOService::probe(IOService *provider, SInt32 *score)
{
    // Records the address of the score, not its value. The answer is null until a test sets
    // probeAnswer.
    journal.push_back({"probe", this, provider, 0, score});
    return baseAnswers.probeAnswer;
}

bool IOService::start(IOService *provider)
{
    journal.push_back({"start", this, provider});
    return baseAnswers.yes;
}

void IOService::stop(IOService *provider)
{
    journal.push_back({"stop", this, provider});
}

bool IOService::handleOpen(IOService *forClient, IOOptionBits options, void *arg)
{
    journal.push_back({"handleOpen", this, forClient, options, arg});
    return baseAnswers.yes;
}

void IOService::handleClose(IOService *forClient, IOOptionBits options)
{
    journal.push_back({"handleClose", this, forClient, options});
}

bool IOService::terminate(IOOptionBits options)
{
    journal.push_back({"terminate", this, nullptr, options});
    return baseAnswers.yes;
}

bool IOService::finalize(IOOptionBits options)
{
    journal.push_back({"finalize", this, nullptr, options});
    return baseAnswers.yes;
}

bool IOService::attach(IOService *provider)
{
    journal.push_back({"attach", this, provider});
    return baseAnswers.yes;
}

void IOService::detach(IOService *provider)
{
    journal.push_back({"detach", this, provider});
}

IOReturn IOService::message(UInt32 type, IOService *provider, void *argument)
{
    journal.push_back({"message", this, provider, type, argument});
    return baseAnswers.messageAnswer;
}

// Leaves no journal entry, so releasing objects does not disturb an expected sequence; the
// superclass still has to run to finish the destruction.
void IOService::free()
{
    IORegistryEntry::free();
}
