#include "wakesched.h"

namespace {

// The answers a person is likely to meet, in the words a line on standard error gives them.
struct AnswerWords {
    IOReturn answer;
    const char* words;
};

constexpr AnswerWords commonAnswers[] = {
    {kIOReturnError, "general error"},
    {kIOReturnNoMemory, "no memory"},
    {kIOReturnNoResources, "no resources"},
    {kIOReturnIPCError, "cannot reach the power management"},
    {kIOReturnNoDevice, "no such device"},
    {kIOReturnNotPrivileged, "not privileged"},
    {kIOReturnBadArgument, "bad argument, such as an unknown TYPE"},
    {kIOReturnUnsupported, "unsupported"},
    // The next four are how the stand-in tells of trouble with its file of scheduled events.
    {kIOReturnCannotLock, "cannot lock the store of scheduled events"},
    {kIOReturnNotReadable, "cannot read the store of scheduled events"},
    {kIOReturnNotWritable, "cannot write the store of scheduled events"},
    {kIOReturnBadMedia, "the store of scheduled events is damaged"},
    {kIOReturnBusy, "busy"},
    {kIOReturnTimeout, "timed out"},
    {kIOReturnNotReady, "not ready"},
    {kIOReturnNotPermitted, "not permitted"},
    {kIOReturnNotFound, "no such scheduled event to cancel"},
};

}

const char* ioReturnWords(IOReturn answer)
{
    for (const AnswerWords& common : commonAnswers)
        if (common.answer == answer)
            return common.words;
    return nullptr;
}
