#pragma once

// Objects under text keys; the dictionary holds a reference to each object it holds.

#include <libkern/c++/OSObject.h>

class OSString;

class OSDictionary : public OSObject {
    OSDeclareDefaultStructors(OSDictionary)

public:
    // A new empty dictionary with room for capacity entries before it grows, or null.
    static OSDictionary *withCapacity(unsigned int capacity);

    // Puts the object under the key, replacing what was there; false when out of storage or an argument is null.
    bool setObject(const char *key, OSObject *object);
    // The object under the key, or null; the dictionary keeps its reference.
    OSObject *getObject(const char *key) const;
    unsigned int getCount() const { return count; }

protected:
    void free() override;

private:
    struct Entry {
        OSString *key;
        OSObject *object;
    };
    bool grow();

    Entry *entries = nullptr;
    unsigned int count = 0;
    unsigned int capacity = 0;
};
