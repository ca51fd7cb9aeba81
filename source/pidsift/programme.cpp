#include "programme.h"
#include "section.h"

namespace {

constexpr int eitPresentFollowing = 0x4E;  // of the actual transport stream
constexpr int presentSection = 0;
constexpr int firstEventId = 14;           // after the EIT's own fields
constexpr int minEventLength = 27;         // section_length with one event, no descriptor

} // namespace

void ProgrammeWatch::start(int pid)
{
    pmtPid = pid;
    serviceId = lastEvent = -1;
    due = false;
}

void ProgrammeWatch::pat(const unsigned char* section, int size)
{
    if (serviceId >= 0 || pmtPid < 0)
        return;
    forEachPatEntry(section, size, [this](int programNumber, int pid) {
        if (serviceId < 0 && programNumber != 0 && pid == pmtPid)
            serviceId = programNumber;
    });
}

void ProgrammeWatch::eit(const unsigned char* section, int size)
{
    if (serviceId < 0 || section[0] != eitPresentFollowing || section[6] != presentSection ||
        word(section + 3) != serviceId || size - sectionHeaderSize < minEventLength)
        return;
    const int event = word(section + firstEventId);
    if (lastEvent >= 0 && event != lastEvent)
        due = true;
    lastEvent = event;
}
