#pragma once

// Basic IOKit types.

#include <libkern/OSTypes.h>
#include <IOKit/IOReturn.h>

typedef UInt32 IOOptionBits;
