#pragma once

// Results of IOKit operations.

#include <mach/kern_return.h>

typedef kern_return_t IOReturn;

#define kIOReturnSuccess KERN_SUCCESS
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
