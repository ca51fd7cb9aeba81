#pragma once

// The result of an IOKit call: 0 for success, otherwise an error number of the IOKit system.
typedef int IOReturn;

#define kIOReturnSuccess       ((IOReturn)0)
#define kIOReturnError         ((IOReturn)0xE00002BC)  // a failure of no more particular kind
#define kIOReturnNoMemory      ((IOReturn)0xE00002BD)  // memory could not be allocated
#define kIOReturnNoResources   ((IOReturn)0xE00002BE)  // some resource ran short
#define kIOReturnIPCError      ((IOReturn)0xE00002BF)  // a message to the system failed
#define kIOReturnNoDevice      ((IOReturn)0xE00002C0)  // no such device
#define kIOReturnNotPrivileged ((IOReturn)0xE00002C1)  // the caller lacks the privilege
#define kIOReturnBadArgument   ((IOReturn)0xE00002C2)  // an argument is missing or not acceptable
#define kIOReturnUnsupported   ((IOReturn)0xE00002C7)  // the call is not supported
#define kIOReturnCannotLock    ((IOReturn)0xE00002CC)  // a lock could not be taken
#define kIOReturnNotReadable   ((IOReturn)0xE00002CE)  // a store could not be read
#define kIOReturnNotWritable   ((IOReturn)0xE00002CF)  // a store could not be written
#define kIOReturnBadMedia      ((IOReturn)0xE00002D1)  // a store holds data that cannot be read as records
#define kIOReturnBusy          ((IOReturn)0xE00002D5)  // busy
#define kIOReturnTimeout       ((IOReturn)0xE00002D6)  // the call timed out
#define kIOReturnNotReady      ((IOReturn)0xE00002D8)  // not ready
#define kIOReturnNotPermitted  ((IOReturn)0xE00002E2)  // not permitted
#define kIOReturnNotFound      ((IOReturn)0xE00002F0)  // no such object
