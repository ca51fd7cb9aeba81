#include "run.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The PIDs that the tables named later but the copy left out, with the flag that keeps them.
void sayLeftOut(const LeftOut& left)
{
    std::fputs("pidsift: left out PIDs that the tables named after the analysed start:", stderr);
    const int shown = left.count < LeftOut::shownMax ? left.count : LeftOut::shownMax;
    for (int k = 0; k < shown; k++)
        std::fprintf(stderr, "%s 0x%04X", k == 0 ? "" : ",", left.shown[k]);
    if (left.count > shown)
        std::fprintf(stderr, " and %d more", left.count - shown);
    std::fputs(left.noneLearnt ? " (give -s 2 to learn them before the copy; -f keeps them)\n" : " (-f keeps them)\n",
               stderr);
}

// The service that a mode chose by its place, when it carries no pictures.
void sayVideoless(const LeftOut& left)
{
    std::fputs("pidsift: service", stderr);
    if (left.videolessService >= 0)
        std::fprintf(stderr, " %d (0x%04X)", left.videolessService, left.videolessService);
    std::fprintf(stderr, " with PMT PID 0x%04X has no video; -n chooses a service by its id\n", left.videolessPmtPid);
}

// A -c item that does not say what it was read as.
void sayMarkItem(const char* item, int seconds, bool dropped)
{
    std::fprintf(stderr, "pidsift: -c item \"%s\" read as %d s%s\n", item, seconds, dropped ? ": no cut" : "");
}

} // namespace

// Runs, showing progress on a terminal, and says on standard error which -c items read otherwise than
// they show, and then why a run failed or wrote nothing, or what a successful one left out.
int main(int argc, char** argv)
{
    // A reader of standard output that stops early fails the write (EPIPE), which is reported as such.
    std::signal(SIGPIPE, SIG_IGN);
    Failure why;
    Progress progress;
    LeftOut leftOut;
    const int status = pidsift(argc, argv, &why, &progress, &leftOut, sayMarkItem);
    progress.clear();
    if (why.error != 0 || why.rule != nullptr) {
        const char* reason = why.error != 0 ? std::strerror(why.error) : why.rule;
        if (why.file[0] != '\0')
            std::fprintf(stderr, "pidsift: %s: %s\n", why.file, reason);
        else
            std::fprintf(stderr, "pidsift: %s\n", reason);
    } else if (status == 0) {
        if (leftOut.videolessPmtPid >= 0)
            sayVideoless(leftOut);
        if (leftOut.count > 0)
            sayLeftOut(leftOut);
    }
    return status;
}
