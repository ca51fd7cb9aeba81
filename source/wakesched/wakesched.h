#pragma once
#include <IOKit/IOReturn.h>

// What a run came to, handed up to main, which alone prints.
struct Outcome {
    int status;          // the exit status, of which the system keeps the low 8 bits
    const char* rule;    // the tool's own rule that refused the arguments, in words; null when the
                         // platform gave the status, or when the run succeeded
};

// Schedules (mode 1) or cancels (mode 0) the power event of type for id at time; prints nothing.
Outcome wakesched(int argc, char** argv);

// The words for one of the platform's common answers; null for the others.
const char* ioReturnWords(IOReturn answer);
