#pragma once

// Runtime type support: one metaclass object per class, registered by class name while its module is loaded.

#include <atomic>
#include <new>

class OSObject;

class OSMetaClass {
public:
    OSMetaClass(const OSMetaClass &) = delete;
    OSMetaClass &operator=(const OSMetaClass &) = delete;

    // Makes a new instance of the class, or answers null.
    virtual OSObject *alloc() const = 0;

    const char *getClassName() const { return className; }
    unsigned int getClassSize() const { return classSize; }
    const OSMetaClass *getSuperClass() const { return superClassLink; }
    // Number of live instances whose most derived class is this one.
    unsigned int getInstanceCount() const { return instanceCount.load(); }

    void instanceConstructed() const;
    void instanceDestructed() const;

    // True when this class is the given one or derives from it.
    bool isSubclassOf(const OSMetaClass *ancestor) const;

    // The registered metaclass of that name, or null.
    static const OSMetaClass *getMetaClassWithName(const char *name);
    // A new instance of the class registered under that name, or null.
    static OSObject *allocClassWithName(const char *name);

protected:
    // Registers the class; the static initialiser of the class's module runs this.
    OSMetaClass(const char *className, const OSMetaClass *superClass, unsigned int classSize);
    // Unregisters the class as its module is unloaded.
    virtual ~OSMetaClass();

private:
    const char *className;
    const OSMetaClass *superClassLink;
    unsigned int classSize;
    mutable std::atomic<unsigned int> instanceCount{0};
    // Next entry of the registry, which is threaded through the metaclasses themselves.
    OSMetaClass *next = nullptr;
};

// The metaclass of a class, and a checked downcast that answers null when the object is not of that class.
#define OSTypeID(type) (&type::gMetaClass)
#define OSDynamicCast(type, inst) ((type *)OSObject::safeMetaCast((inst), OSTypeID(type)))

// Declares the runtime type support of a class that can be made by name: its metaclass, the pointers to
// its own and its superclass's, and its structors.
#define OSDeclareDefaultStructors(className)          \
private:                                              \
    static const OSMetaClass *const superClass;       \
                                                      \
public:                                               \
    static const OSMetaClass *const metaClass;        \
    static class MetaClass : public OSMetaClass {     \
    public:                                           \
        MetaClass();                                  \
        OSObject *alloc() const override;             \
    } gMetaClass;                                     \
                                                      \
protected:                                            \
    explicit className(const OSMetaClass *meta);      \
    ~className() override;                            \
                                                      \
public:                                               \
    const OSMetaClass *getMetaClass() const override; \
    className();

// Defines what OSDeclareDefaultStructors declares.
#define OSDefineMetaClassAndStructors(className, superclassName)                                  \
    className::MetaClass className::gMetaClass;                                                   \
    const OSMetaClass *const className::metaClass = &className::gMetaClass;                       \
    const OSMetaClass *const className::superClass = &superclassName::gMetaClass;                 \
    className::MetaClass::MetaClass() : OSMetaClass(#className, superClass, sizeof(className)) {} \
    OSObject *className::MetaClass::alloc() const                                                 \
    {                                                                                             \
        void *mem = OSObject::operator new(sizeof(className));                                    \
        return mem ? ::new (mem) className : nullptr;                                             \
    }                                                                                             \
    const OSMetaClass *className::getMetaClass() const { return &gMetaClass; }                    \
    className::className() : superclassName(&gMetaClass) { gMetaClass.instanceConstructed(); }    \
    className::className(const OSMetaClass *meta) : superclassName(meta) {}                       \
    className::~className() {}
