#include "run.h"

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
    } else if (status == 0 && leftOut.count > 0) {
        sayLeftOut(leftOut);
    }
    return status;
}
