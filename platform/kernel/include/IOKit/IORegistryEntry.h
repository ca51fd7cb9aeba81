#pragma once

// An object of the I/O registry: a property table.

#include <libkern/c++/OSDictionary.h>

class IORegistryEntry : public OSObject {
    OSDeclareDefaultStructors(IORegistryEntry)

public:
    // Takes the dictionary as the property table (a reference to it), or makes an empty one when it is null.
    virtual bool init(OSDictionary *dictionary = nullptr);

    OSObject *getProperty(const char *key) const;
    bool setProperty(const char *key, OSObject *object);
    OSDictionary *getPropertyTable() const { return properties; }

protected:
    void free() override;

private:
    OSDictionary *properties = nullptr;
};
