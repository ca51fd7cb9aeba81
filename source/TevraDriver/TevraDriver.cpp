/*
 * Passes the driver's life cycle calls on to IOService and hands each result back unchanged, so
 * the base class decides whether a step succeeds. The class keeps no state of its own between
 * calls.
 */
#include "TevraDriver.h"

#include <IOKit/IOLib.h>

// Defines the metaclass and constructors that the header's OSDeclareDefaultStructors declares; the
// second argument has to name the direct superclass.
OSDefineMetaClassAndStructors(jp_tevra_TevraDriver, IOService)

// Each operation calls IOService's own implementation, not a virtual one, with the arguments as received.

bool jp_tevra_TevraDriver::init(OSDictionary *dictionary)
{
    // Logged before the base call, so the line appears even when initialization then fails.
    IOLog("TevraDriver::init()\n");
    return IOService::init(dictionary);
}

IOService *jp_tevra_TevraDriver::probe(IOService *provider, SInt32 *score)
{
    // The score pointer goes through untouched, so this class adds no preference of its own to the
    // matching.
    return IOService::probe(provider, score);
}

bool jp_tevra_TevraDriver::start(IOService *provider)
{
    return IOService::start(provider);
}

void jp_tevra_TevraDriver::stop(IOService *provider)
{
    IOService::stop(provider);
}

bool jp_tevra_TevraDriver::handleOpen(IOService *forClient, IOOptionBits options, void *arg)
{
    // The class qualifier matters: an unqualified call would re-enter this override without end.
    return IOService::handleOpen(forClient, options, arg);
}

void jp_tevra_TevraDriver::handleClose(IOService *forClient, IOOptionBits options)
{
    IOService::handleClose(forClient, options);
}

bool jp_tevra_TevraDriver::terminate(IOOptionBits options)
{
    return IOService::terminate(options);
}

bool jp_tevra_TevraDriver::finalize(IOOptionBits options)
{
    IOLog("TevraDriver::finalize\n");
    return IOService::finalize(options);
}

bool jp_tevra_TevraDriver::attach(IOService *provider)
{
    return IOService::attach(provider);
}

void jp_tevra_TevraDriver::detach(IOService *provider)
{
    IOService::detach(provider);
}

IOReturn jp_tevra_TevraDriver::message(UInt32 type, IOService *provider, void *argument)
{
    return IOService::message(type, provider, argument);
}
