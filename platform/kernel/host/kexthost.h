#pragma once

// kexthost plays the kernel for one kernel-extension bundle in user space: it reads the bundle's
// property list, loads its module, and runs a device's arrival and removal against the personalities.

#include <IOKit/IOService.h>
#include <mach/kmod.h>

#include <string>
#include <utility>
#include <vector>

// Exit statuses: whether the device was claimed, or why the run stopped.
enum class HostStatus : int {
    claimed = 0,    // a driver instance started on the device, and was terminated on its removal
    unclaimed = 1,  // no personality matched, or no matching driver started
    usage = 2,      // the command line is wrong
    badBundle = 3,  // the bundle or its Info.plist is missing, unreadable or malformed
    badModule = 4,  // the module does not load, does not fit its Info.plist, or its start or stop fails
};

// Holds one reference to a kernel object and gives it back when it goes.
template <class T>
class Held {
public:
    explicit Held(T *object = nullptr) : object(object) {}
    Held(Held &&other) noexcept : object(other.object) { other.object = nullptr; }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Held &operator=(Held &&other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }
    ~Held()
    {
        if (object)
            object->release();
    }
    T *get() const { return object; }
    // Hands the reference over to the caller.
    T *take()
    {
        T *taken = object;
        object = nullptr;
        return taken;
    }
    T *operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T *object;
};

// One entry of IOKitPersonalities: its name and its properties, which become the driver's property table.
struct Personality {
    std::string name;
    Held<OSDictionary> properties;
};

// What the kernel takes from a bundle's Info.plist.
struct Bundle {
    std::string identifier;  // CFBundleIdentifier, also the module's name
    std::string version;     // CFBundleVersion
    std::string executable;  // path of the module inside the bundle, from CFBundleExecutable
    std::vector<Personality> personalities;  // in the order of the file
};

// Reads bundlePath/Contents/Info.plist into bundle; reports on standard error and answers false when it cannot.
bool readBundle(const char *bundlePath, Bundle *bundle);

// A loaded module and its information record.
struct Module {
    void *handle = nullptr;
    kmod_info_t *info = nullptr;
};

// Loads the bundle's module (its static initialisers register its classes) and runs its start routine;
// reports and answers false when it cannot.
bool loadModule(const Bundle &bundle, Module *module);
// Runs the module's stop routine and unloads it; a module whose stop fails stays loaded, and the answer is false.
bool unloadModule(Module *module);

// A device as its family publishes it.
struct Device {
    const char *providerClass;
    UInt16 vendor;
    UInt16 product;
};

// The device's nub: an IOService whose properties are IOProviderClass, idVendor and idProduct; null when out of memory.
IOService *publishDevice(const Device &device);
// True when the personality names the nub's provider class, vendor and product.
bool personalityMatches(const OSDictionary *personality, const IOService *nub);
// The device's arrival: the first matching personality whose driver initialises, attaches, probes and
// starts claims the nub; answers that driver (one reference), or null.
IOService *arrive(const Bundle &bundle, IOService *nub);
// The device's removal: terminate, stop, finalize, detach from the nub, and release the driver.
void removeDriver(IOService *driver, IOService *nub);

// Writes "kexthost: " and the message to standard error.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
