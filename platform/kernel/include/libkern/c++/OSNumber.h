#pragma once

// An unsigned integer of up to 64 bits.

#include <libkern/c++/OSObject.h>

class OSNumber : public OSObject {
    OSDeclareDefaultStructors(OSNumber)

public:
    // A new number holding the value cut to numberOfBits (1 to 64), or null.
    static OSNumber *withNumber(unsigned long long value, unsigned int numberOfBits);

    unsigned int numberOfBits() const { return bits; }
    unsigned long long unsigned64BitValue() const { return value; }
    unsigned int unsigned32BitValue() const { return (unsigned int)value; }
    unsigned short unsigned16BitValue() const { return (unsigned short)value; }

    bool isEqualTo(const OSObject *other) const override;

private:
    unsigned long long value = 0;
    unsigned int bits = 0;
};
