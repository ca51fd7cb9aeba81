// A device's arrival and removal, and the matching of personalities against it.
#include "kexthost.h"

#include <libkern/c++/OSNumber.h>
#include <libkern/c++/OSString.h>

namespace {

// The properties a personality and the device must agree on, besides the provider class.
const char *const matchingKeys[] = {"idVendor", "idProduct"};

bool setNumber(IOService *nub, const char *key, UInt16 value)
{
    Held<OSNumber> number(OSNumber::withNumber(value, 16));
    return number && nub->setProperty(key, number.get());
}

// Makes an instance of the personality's class on the nub; null when any step fails, as the kernel gives up.
IOService *startCandidate(const Personality &personality, IOService *nub)
{
    OSDictionary *properties = personality.properties.get();
    auto *className = OSDynamicCast(OSString, properties->getObject("IOClass"));
    Held<OSObject> object(OSMetaClass::allocClassWithName(className->getCStringNoCopy()));
    if (!object) {
        complain("personality %s: class %s is not loaded", personality.name.c_str(), className->getCStringNoCopy());
        return nullptr;
    }
    IOService *driver = OSDynamicCast(IOService, object.get());
    if (!driver) {
        complain("personality %s: class %s is not an IOService", personality.name.c_str(), className->getCStringNoCopy());
        return nullptr;
    }
    if (!driver->init(properties) || !driver->attach(nub))
        return nullptr;
    auto *initialScore = OSDynamicCast(OSNumber, properties->getObject("IOProbeScore"));
    SInt32 score = initialScore ? (SInt32)initialScore->unsigned32BitValue() : 0;
    if (!driver->probe(nub, &score) || !driver->start(nub)) {
        driver->detach(nub);
        return nullptr;
    }
    object.take();
    return driver;
}

}

IOService *publishDevice(const Device &device)
{
    Held<IOService> nub(new IOService);
    Held<OSString> providerClass(OSString::withCString(device.providerClass));
    if (!nub || !providerClass || !nub->init() || !nub->setProperty("IOProviderClass", providerClass.get()) ||
        !setNumber(nub.get(), "idVendor", device.vendor) || !setNumber(nub.get(), "idProduct", device.product))
        return nullptr;
    return nub.take();
}

bool personalityMatches(const OSDictionary *personality, const IOService *nub)
{
    OSObject *providerClass = personality->getObject("IOProviderClass");
    if (!providerClass || !providerClass->isEqualTo(nub->getProperty("IOProviderClass")))
        return false;
    for (const char *key : matchingKeys) {
        OSObject *wanted = personality->getObject(key);
        if (!wanted || !wanted->isEqualTo(nub->getProperty(key)))
            return false;
    }
    return true;
}

IOService *arrive(const Bundle &bundle, IOService *nub)
{
    for (const Personality &personality : bundle.personalities) {
        if (!personalityMatches(personality.properties.get(), nub))
            continue;
        if (IOService *driver = startCandidate(personality, nub))
            return driver;
    }
    return nullptr;
}

void removeDriver(IOService *driver, IOService *nub)
{
    // The device is gone whatever the driver answers, so every step runs.
    driver->terminate(0);
    driver->stop(nub);
    driver->finalize(0);
    driver->detach(nub);
    driver->release();
}
