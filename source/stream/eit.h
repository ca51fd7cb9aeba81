#pragma once
#include "utctime.h"

// The present event of a service, as the EIT present/following of this transport stream names it
// (ETSI EN 300 468, 5.2.4).
struct PresentEvent {
    int serviceId = 0;
    int eventId = 0;
    bool startKnown = false;   // the start_time is not all ones
    DateTime start;
    int duration = -1;         // in seconds; -1 when all ones (not known)
    // The event's descriptor loop, as far as it lies within the section before its CRC_32.
    const unsigned char* descriptors = nullptr;
    const unsigned char* descriptorsEnd = nullptr;
};

// The present event of a whole EIT section of size bytes: false for any section but the present one of
// an EIT present/following actual, and for one that names no event.
bool presentEventOf(const unsigned char* section, int size, PresentEvent* event);

// Whether a service's present event changed: its event_id is not the one named before (-1: none was).
// A new start, duration or name of the same event (a live programme extended) is no change.
inline bool presentChanged(int before, int now) { return before >= 0 && now != before; }
