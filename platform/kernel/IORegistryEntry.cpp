/*
 * Keeps an entry's properties in one dictionary, holding a reference to it from init until free.
 */
#include <IOKit/IORegistryEntry.h>

OSDefineMetaClassAndStructors(IORegistryEntry, OSObject)

bool IORegistryEntry::init(OSDictionary *dictionary)
{
    if (dictionary)
        dictionary->retain();
    else if (!(dictionary = OSDictionary::withCapacity(0)))
        return false;
    // The new dictionary is retained before the old one is released, so passing the one already
    // held is harmless.
    if (properties)
        properties->release();
    properties = dictionary;
    return true;
}

OSObject *IORegistryEntry::getProperty(const char *key) const
{
    return properties ? properties->getObject(key) : nullptr;
}

bool IORegistryEntry::setProperty(const char *key, OSObject *object)
{
    return properties && properties->setObject(key, object);
}

void IORegistryEntry::free()
{
    if (properties)
        properties->release();
    OSObject::free();
}
