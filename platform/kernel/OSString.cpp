/*
 * Holds a private copy of C text, compares it by content, and frees it when the last reference
 * goes.
 */
#include <libkern/c++/OSString.h>

#include <string.h>

OSDefineMetaClassAndStructors(OSString, OSObject)

OSString *OSString::withCString(const char *text)
{
    if (!text)
        return nullptr;
    size_t length = strlen(text);
    // Length and terminator together must fit an unsigned int.
    if (length >= ~0U)
        return nullptr;
    OSString *string = new OSString;
    if (!string)
        return nullptr;
    string->text = new (std::nothrow) char[length + 1];
    if (!string->text) {
        string->release();
        return nullptr;
    }
    // The extra byte copies the terminator, which strcmp relies on later.
    memcpy(string->text, text, length + 1);
    string->length = (unsigned int)length;
    return string;
}

bool OSString::isEqualTo(const char *other) const
{
    return other && strcmp(text, other) == 0;
}

bool OSString::isEqualTo(const OSObject *other) const
{
    const OSString *string = OSDynamicCast(OSString, other);
    return string && isEqualTo(string->text);
}

void OSString::free()
{
    // The text goes first, because OSObject::free deletes this object.
    delete[] text;
    OSObject::free();
}
