/*
 * Gives drivers default life-cycle answers and tracks two links: one open client, kept as a bare
 * pointer, and one attached provider, kept with a reference that attach takes and detach or free
 * gives back.
 */
#include <IOKit/IOService.h>

OSDefineMetaClassAndStructors(IOService, IORegistryEntry)

bool IOService::init(OSDictionary *dictionary)
{
    return IORegistryEntry::init(dictionary);
}

IOService *IOService::probe(IOService *, SInt32 *)
{
    return this;
}

bool IOService::start(IOService *)
{
    return true;
}

void IOService::stop(IOService *) {}

bool IOService::handleOpen(IOService *forClient, IOOptionBits, void *)
{
    // A second open fails, even from the same client, until handleClose clears the first.
    if (!forClient || openClient)
        return false;
    openClient = forClient;
    return true;
}

void IOService::handleClose(IOService *forClient, IOOptionBits)
{
    if (forClient && forClient == openClient)
        openClient = nullptr;
}

bool IOService::terminate(IOOptionBits)
{
    // The first call returns true and later ones false; it sets the mark but neither stops nor
    // detaches the service.
    if (inactive)
        return false;
    inactive = true;
    return true;
}

bool IOService::finalize(IOOptionBits)
{
    return true;
}

bool IOService::attach(IOService *provider)
{
    if (!provider || provider == this || attachedProvider)
        return false;
    provider->retain();
    attachedProvider = provider;
    return true;
}

void IOService::detach(IOService *provider)
{
    if (!provider || provider != attachedProvider)
        return;
    // Cleared before the release, which may free the provider.
    attachedProvider = nullptr;
    provider->release();
}

IOReturn IOService::message(UInt32, IOService *, void *)
{
    return kIOReturnUnsupported;
}

// A client freed while still attached gives its provider back.
void IOService::free()
{
    if (attachedProvider)
        attachedProvider->release();
    IORegistryEntry::free();
}
