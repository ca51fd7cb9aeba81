#include "run.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Runs, showing progress on a terminal, and says on standard error why a run failed.
int main(int argc, char** argv)
{
    Failure why;
    Progress progress;
    const int status = pidsift(argc, argv, &why, &progress);
    progress.clear();
    if (status != 0 && (why.error != 0 || why.rule != nullptr)) {
        const char* reason = why.error != 0 ? std::strerror(why.error) : why.rule;
        if (why.file[0] != '\0')
            std::fprintf(stderr, "pidsift: %s: %s\n", why.file, reason);
        else
            std::fprintf(stderr, "pidsift: %s\n", reason);
    }
    return status;
}
