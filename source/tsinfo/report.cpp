/*
 * Answers the questions that printers ask of a filled Report: which event an id stands for, what a
 * PID carries, what a count comes to over the PIDs, and how an id is written.
 */
#include "report.h"

#include <cstdio>

namespace tsinfo {

namespace {

const char* fixedName(int pid)
{
    switch (pid) {
    case patPid: return "PAT (program association)";
    case catPid: return "CAT (conditional access)";
    case nitPid: return "NIT (network information)";
    case sdtPid: return "SDT (service description)";
    case eitPid: return "EIT (event information)";
    case timePid: return "TDT and TOT (broadcast time)";
    case nullPid: return "null packets";
    default: return nullptr;
    }
}

}

const Event* presentEvent(const Report& r, int serviceId, int eventId)
{
    const Presents* p = find(r.present, serviceId);
    if (!p || p->count == 0)
        return nullptr;
    // The last event is tried first, as it may lie beyond those kept in first. The search then
    // runs backwards, so an id that was used twice gives its later event. The result points into
    // r.
    if (p->last.eventId == eventId)
        return &p->last;
    for (auto e = p->first.rbegin(); e != p->first.rend(); ++e)
        if (e->eventId == eventId)
            return &*e;
    return nullptr;
}

std::string contentOf(const Report& r, int pid)
{
    const char* fixed = fixedName(pid);
    // A fixed name wins over whatever r.content holds for that PID.
    return fixed ? fixed : r.content[pid];
}

uint64_t total(const uint64_t (&perPid)[pidCount])
{
    uint64_t sum = 0;
    for (uint64_t n : perPid)
        sum += n;
    return sum;
}

std::string hex(int v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

}
