/*
 * Decodes one EIT section at fixed offsets; the descriptors stay in the caller's buffer, so the
 * result is usable only while that lives.
 */
#include "eit.h"

#include "section.h"

namespace {

constexpr int presentSection = 0;   // section_number of the present event; 1 is the following
constexpr int eventAt = 14;         // event_id, after the EIT's own fields
constexpr int loopAt = 26;          // the descriptor loop, after descriptors_loop_length

}

bool presentEventOf(const unsigned char* s, int size, PresentEvent* e)
{
    // A section without events has 18 bytes, short of the 30 needed.
    if (s[0] != eitPresentFollowingTableId || s[6] != presentSection || size < loopAt + crcSize)
        return false;
    e->serviceId = word(s + 3);
    e->eventId = word(s + eventAt);
    e->startKnown = !unknownTime(s + eventAt + 2);
    e->start = e->startKnown ? dateTimeAt(s + eventAt + 2) : DateTime{};
    const unsigned char* d = s + eventAt + 2 + utcTimeSize;
    // BCD bytes 01 30 00 give 3600 + 1800 = 5400.
    e->duration = d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF ? -1 : bcd(d[0]) * 3600 + bcd(d[1]) * 60 + bcd(d[2]);
    const int loopLength = word(s + loopAt - 2) & 0x0FFF;
    e->descriptors = s + loopAt;
    // With size 40, a loop length of 20 would reach 46; the end is held to 36.
    e->descriptorsEnd = s + (loopAt + loopLength < size - crcSize ? loopAt + loopLength : size - crcSize);
    return true;
}
