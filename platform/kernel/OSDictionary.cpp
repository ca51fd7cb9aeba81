/*
 * Maps C-string keys to objects in an unsorted array searched from the front. The dictionary owns
 * a reference to each key string and object, given back on replacement or in free, while getObject
 * lends its result without a retain.
 */
#include <libkern/c++/OSDictionary.h>
#include <libkern/c++/OSString.h>

#include <new>

OSDefineMetaClassAndStructors(OSDictionary, OSObject)

OSDictionary *OSDictionary::withCapacity(unsigned int capacity)
{
    OSDictionary *dictionary = new OSDictionary;
    if (!dictionary)
        return nullptr;
    if (capacity) {
        dictionary->entries = new (std::nothrow) Entry[capacity];
        if (!dictionary->entries) {
            dictionary->release();
            return nullptr;
        }
        dictionary->capacity = capacity;
    }
    return dictionary;
}

bool OSDictionary::grow()
{
    // Capacity runs 0, 4, 8, 16; a doubling that wraps around is no longer larger and is refused.
    unsigned int larger = capacity ? capacity * 2 : 4;
    if (larger <= capacity)
        return false;
    Entry *moved = new (std::nothrow) Entry[larger];
    if (!moved)
        return false;
    for (unsigned int i = 0; i < count; i++)
        moved[i] = entries[i];
    delete[] entries;
    entries = moved;
    capacity = larger;
    return true;
}

bool OSDictionary::setObject(const char *key, OSObject *object)
{
    if (!key || !object)
        return false;
    // Retained before the old object is released, so storing the same object again under its key
    // cannot free it.
    object->retain();
    for (unsigned int i = 0; i < count; i++) {
        if (entries[i].key->isEqualTo(key)) {
            entries[i].object->release();
            entries[i].object = object;
            return true;
        }
    }
    OSString *name = nullptr;
    // If growing or making the key string fails, the retain above is undone and the entries stay
    // as they were.
    if ((count < capacity || grow()) && (name = OSString::withCString(key))) {
        entries[count++] = {name, object};
        return true;
    }
    object->release();
    return false;
}

OSObject *OSDictionary::getObject(const char *key) const
{
    if (!key)
        return nullptr;
    for (unsigned int i = 0; i < count; i++) {
        if (entries[i].key->isEqualTo(key))
            return entries[i].object;
    }
    return nullptr;
}

void OSDictionary::free()
{
    for (unsigned int i = 0; i < count; i++) {
        entries[i].key->release();
        entries[i].object->release();
    }
    delete[] entries;
    OSObject::free();
}
