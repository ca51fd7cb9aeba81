#pragma once

// An immutable text.

#include <libkern/c++/OSObject.h>

class OSString : public OSObject {
    OSDeclareDefaultStructors(OSString)

public:
    // A new string holding a copy of the text, or null.
    static OSString *withCString(const char *text);

    const char *getCStringNoCopy() const { return text; }
    unsigned int getLength() const { return length; }

    bool isEqualTo(const char *other) const;
    bool isEqualTo(const OSObject *other) const override;

protected:
    void free() override;

private:
    char *text = nullptr;
    unsigned int length = 0;
};
