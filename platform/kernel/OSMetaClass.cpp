// The class registry is a list threaded through the metaclasses themselves, so registering allocates
// nothing and works whatever the order in which static initialisers run.
#include <libkern/c++/OSMetaClass.h>
#include <libkern/c++/OSObject.h>

#include <mutex>
#include <string.h>

namespace {

// A std::mutex is constant-initialised, as is the null head below, so both are ready before a
// metaclass constructor in another source file can run.
std::mutex registryLock;
OSMetaClass *registryHead = nullptr;

}

OSMetaClass::OSMetaClass(const char *className, const OSMetaClass *superClass, unsigned int classSize)
    : className(className), superClassLink(superClass), classSize(classSize)
{
    std::lock_guard<std::mutex> hold(registryLock);
    next = registryHead;
    registryHead = this;
}

OSMetaClass::~OSMetaClass()
{
    std::lock_guard<std::mutex> hold(registryLock);
    // The walk holds the address of the pointer that leads to each entry, so unlinking the head
    // needs no separate case.
    for (OSMetaClass **link = &registryHead; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

void OSMetaClass::instanceConstructed() const
{
    ++instanceCount;
}

void OSMetaClass::instanceDestructed() const
{
    --instanceCount;
}

bool OSMetaClass::isSubclassOf(const OSMetaClass *ancestor) const
{
    // The walk starts at this class itself, so a class counts as its own subclass; a null ancestor
    // answers false, as the loop ends before comparing it.
    for (const OSMetaClass *meta = this; meta; meta = meta->superClassLink) {
        if (meta == ancestor)
            return true;
    }
    return false;
}

const OSMetaClass *OSMetaClass::getMetaClassWithName(const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> hold(registryLock);
    // Registration puts new entries at the head, so of two classes with one name the later is
    // found.
    for (const OSMetaClass *meta = registryHead; meta; meta = meta->next) {
        if (strcmp(meta->className, name) == 0)
            return meta;
    }
    return nullptr;
}

OSObject *OSMetaClass::allocClassWithName(const char *name)
{
    const OSMetaClass *meta = getMetaClassWithName(name);
    return meta ? meta->alloc() : nullptr;
}
