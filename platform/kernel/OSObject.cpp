/*
 * Counts references to kernel objects and destroys an object when its last one goes. The final
 * release calls the virtual free, where a subclass can drop its own storage before passing control
 * to the one here. Checked casts walk the metaclass chain.
 */
#include <libkern/c++/OSObject.h>

// The root class has no superclass, and no plain instance of it is ever made.
OSObject::MetaClass OSObject::gMetaClass;
const OSMetaClass *const OSObject::metaClass = &OSObject::gMetaClass;

OSObject::MetaClass::MetaClass() : OSMetaClass("OSObject", nullptr, sizeof(OSObject)) {}

OSObject *OSObject::MetaClass::alloc() const
{
    return nullptr;
}

OSObject::OSObject(const OSMetaClass *) {}

OSObject::~OSObject() {}

const OSMetaClass *OSObject::getMetaClass() const
{
    return &gMetaClass;
}

void OSObject::retain() const
{
    retainCount.fetch_add(1, std::memory_order_relaxed);
}

void OSObject::release() const
{
    // fetch_sub answers the count before the subtraction, so 1 means this was the last reference;
    // the acquire-release order lets free see what other holders wrote.
    if (retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        const_cast<OSObject *>(this)->free();
}

int OSObject::getRetainCount() const
{
    return retainCount.load(std::memory_order_relaxed);
}

bool OSObject::isEqualTo(const OSObject *other) const
{
    return this == other;
}

OSObject *OSObject::safeMetaCast(const OSObject *object, const OSMetaClass *toType)
{
    if (!object || !object->getMetaClass()->isSubclassOf(toType))
        return nullptr;
    return const_cast<OSObject *>(object);
}

void *OSObject::operator new(size_t size) noexcept
{
    return ::operator new(size, std::nothrow);
}

// The kernel's signature; this allocator frees without the size.
void OSObject::operator delete(void *mem, size_t)
{
    ::operator delete(mem);
}

void OSObject::free()
{
    // The virtual getMetaClass needs the whole object, so the instance count drops before the
    // delete.
    getMetaClass()->instanceDestructed();
    delete this;
}
