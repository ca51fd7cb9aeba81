#pragma once

// The base class of drivers and of the devices they drive: a provider and its one client.

#include <IOKit/IOTypes.h>
#include <IOKit/IORegistryEntry.h>

class IOService : public IORegistryEntry {
    OSDeclareDefaultStructors(IOService)

public:
    bool init(OSDictionary *dictionary = nullptr) override;
    // Answers this object as the candidate for the provider, leaving the score as it is.
    virtual IOService *probe(IOService *provider, SInt32 *score);
    virtual bool start(IOService *provider);
    virtual void stop(IOService *provider);
    // Opens the object for one client at a time; false while another holds it.
    virtual bool handleOpen(IOService *forClient, IOOptionBits options, void *arg);
    virtual void handleClose(IOService *forClient, IOOptionBits options);
    // Marks the object inactive; false when it already was.
    virtual bool terminate(IOOptionBits options = 0);
    virtual bool finalize(IOOptionBits options);
    // Links the object to one provider, holding a reference to it; false when null, itself or already attached.
    virtual bool attach(IOService *provider);
    virtual void detach(IOService *provider);
    // Answers kIOReturnUnsupported: a plain object handles no message.
    virtual IOReturn message(UInt32 type, IOService *provider, void *argument = nullptr);

    IOService *getProvider() const { return attachedProvider; }
    // True when forClient holds the object open, or with null when any client does.
    bool isOpen(const IOService *forClient = nullptr) const
    {
        return forClient ? forClient == openClient : openClient != nullptr;
    }
    bool isInactive() const { return inactive; }

protected:
    void free() override;

private:
    IOService *attachedProvider = nullptr;
    IOService *openClient = nullptr;
    bool inactive = false;
};
