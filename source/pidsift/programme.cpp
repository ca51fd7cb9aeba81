#include "programme.h"

namespace {

constexpr int crcSize = 4;
constexpr int firstPatEntry = 8;           // after the long header
constexpr int patEntrySize = 4;
constexpr int eitPresentFollowing = 0x4E;  // of the actual transport stream
constexpr int presentSection = 0;
constexpr int firstEventId = 14;           // after the EIT's own fields
constexpr int minEventLength = 27;         // section_length with one event, no descriptor

int word(const unsigned char* p) { return p[0] << 8 | p[1]; }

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
    for (int at = firstPatEntry; at + patEntrySize <= size - crcSize; at += patEntrySize) {
        const int programNumber = word(section + at);
        if (programNumber != 0 && (word(section + at + 2) & 0x1FFF) == pmtPid) {
            serviceId = programNumber;
            return;
        }
    }
}

void ProgrammeWatch::eit(const unsigned char* section, int size)
{
    if (serviceId < 0 || section[0] != eitPresentFollowing || section[6] != presentSection ||
        word(section + 3) != serviceId || size - 3 < minEventLength)
        return;
    const int event = word(section + firstEventId);
    if (lastEvent >= 0 && event != lastEvent)
        due = true;
    lastEvent = event;
}
