#include "wakesched.h"

#include <cstdio>

// Runs, and says on standard error why a run failed: the rule it broke, or the platform's answer.
int main(int argc, char** argv)
{
    Outcome outcome = wakesched(argc, argv);
    if (outcome.status == 0)
        return 0;
    unsigned hex = static_cast<unsigned>(outcome.status);
    if (outcome.rule)
        fprintf(stderr, "wakesched: %s\n", outcome.rule);
    else if (const char* words = ioReturnWords(outcome.status))
        fprintf(stderr, "wakesched: %s (IOReturn 0x%08x)\n", words, hex);
    else
        fprintf(stderr, "wakesched: IOReturn 0x%08x\n", hex);
    return outcome.status;
}
