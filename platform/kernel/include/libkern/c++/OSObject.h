#pragma once

// The root class of kernel objects: reference counted, made and freed through its own storage operators.

#include <stddef.h>
#include <atomic>
#include <libkern/c++/OSMetaClass.h>

class OSObject {
public:
    static const OSMetaClass *const metaClass;
    static class MetaClass : public OSMetaClass {
    public:
        MetaClass();
        OSObject *alloc() const override;
    } gMetaClass;

    OSObject(const OSObject &) = delete;
    OSObject &operator=(const OSObject &) = delete;

    virtual const OSMetaClass *getMetaClass() const;

    // Reference counting: a new object holds one reference, and the last release frees it.
    void retain() const;
    void release() const;
    int getRetainCount() const;

    // Equality of value; for a plain object, identity.
    virtual bool isEqualTo(const OSObject *other) const;

    // The object itself when it is of class toType or a subclass, else null.
    static OSObject *safeMetaCast(const OSObject *object, const OSMetaClass *toType);

    // Storage for kernel objects: null when none is left; the class's size comes back on delete.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *mem, size_t size);

protected:
    explicit OSObject(const OSMetaClass *meta);
    virtual ~OSObject();

    // Undoes init and gives the storage back; the last release calls it.
    virtual void free();

private:
    mutable std::atomic<int> retainCount{1};
};
