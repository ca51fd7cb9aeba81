#pragma once

// The result of an IOKit call: 0 for success, otherwise an error number of the IOKit system.
typedef int IOReturn;

#define kIOReturnSuccess      ((IOReturn)0)
#define kIOReturnBadArgument  ((IOReturn)0xE00002C2)  // an argument is missing or not acceptable
#define kIOReturnCannotLock   ((IOReturn)0xE00002CC)  // a lock could not be taken
#define kIOReturnNotReadable  ((IOReturn)0xE00002CE)  // a store could not be read
#define kIOReturnNotWritable  ((IOReturn)0xE00002CF)  // a store could not be written
#define kIOReturnBadMedia     ((IOReturn)0xE00002D1)  // a store holds data that cannot be read as records
#define kIOReturnNotFound     ((IOReturn)0xE00002F0)  // no such object
