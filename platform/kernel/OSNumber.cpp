/*
 * Makes numbers cut to a bit width and compares them by value alone.
 */
#include <libkern/c++/OSNumber.h>

OSDefineMetaClassAndStructors(OSNumber, OSObject)

OSNumber *OSNumber::withNumber(unsigned long long value, unsigned int numberOfBits)
{
    if (numberOfBits < 1 || numberOfBits > 64)
        return nullptr;
    OSNumber *number = new OSNumber;
    if (!number)
        return nullptr;
    number->bits = numberOfBits;
    // Width 8 turns 0x1ff into 0xff; width 64 is kept apart because shifting a 64-bit value by 64
    // is undefined.
    number->value = numberOfBits == 64 ? value : value & ((1ULL << numberOfBits) - 1);
    return number;
}

// Numbers are equal by value, whatever their widths.
bool OSNumber::isEqualTo(const OSObject *other) const
{
    const OSNumber *number = OSDynamicCast(OSNumber, other);
    return number && number->value == value;
}
