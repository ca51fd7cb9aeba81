#pragma once

// The Tevra tuner's driver class: it claims the tuner and leaves every operation to IOService,
// logging only init and finalize.

#include <IOKit/IOService.h>

class jp_tevra_TevraDriver : public IOService {
    OSDeclareDefaultStructors(jp_tevra_TevraDriver)

public:
    bool init(OSDictionary *dictionary = nullptr) override;
    IOService *probe(IOService *provider, SInt32 *score) override;
    bool start(IOService *provider) override;
    void stop(IOService *provider) override;
    bool handleOpen(IOService *forClient, IOOptionBits options, void *arg) override;
    void handleClose(IOService *forClient, IOOptionBits options) override;
    bool terminate(IOOptionBits options = 0) override;
    bool finalize(IOOptionBits options) override;
    bool attach(IOService *provider) override;
    void detach(IOService *provider) override;
    IOReturn message(UInt32 type, IOService *provider, void *argument = nullptr) override;
};
