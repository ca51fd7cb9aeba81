/*
 * Learns a service's number from the PAT, then notes its present event from each EIT section; a
 * change sets a flag that stays until changed() takes it.
 */
#include "programme.h"
#include "eit.h"
#include "section.h"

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
        // Program number 0 points to the network PID, not to a service.
        if (serviceId < 0 && programNumber != 0 && pid == pmtPid)
            serviceId = programNumber;
    });
}

void ProgrammeWatch::eit(const unsigned char* section, int size)
{
    PresentEvent present;
    if (serviceId < 0 || !presentEventOf(section, size, &present) || present.serviceId != serviceId)
        return;
    if (presentChanged(lastEvent, present.eventId))
        due = true;
    // Noted even when unchanged.
    lastEvent = present.eventId;
}
