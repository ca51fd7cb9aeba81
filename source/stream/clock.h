#pragma once
#include "utctime.h"

#include <cstdint>

// The time that a packet of the time PID carries, when the clock may believe it: a whole TDT, or a TOT
// that ends inside the packet with its CRC_32 right, in a packet the tuner did not flag as damaged (a
// TDT has no CRC_32 of its own to tell). False for any other packet.
bool believedTime(const unsigned char* packet, DateTime* time);

// The broadcast clock: the time of the latest time packet, carried forward between time packets by
// counting PAT packets, which the broadcast repeats at a steady rate. It reads seconds since the
// start of the input, whole or in tenths; the time packets' seconds counts may be on any one scale.
class BroadcastClock {
public:
    // One PAT packet has gone by.
    void countPat() { patCount++; }
    // A time packet that reads t (its seconds count): false when it changes nothing, as one that
    // repeats the latest one's second.
    bool timePacket(int64_t t);
    // Broadcast seconds since the start of the input.
    int64_t elapsed() const;
    // The same in tenths of a second, truncated, with the PATs before the first time packet carried
    // back exactly, where elapsed() rounds them to a whole second.
    int64_t elapsedTenths() const;

private:
    // PAT packets the broadcast sends each second. The clock runs at this rate until two time packets
    // have measured it: how many PATs precede the first is a matter of where the recording began.
    static constexpr int patsPerSecond = 10;

    int64_t patCount = 0;                    // PAT packets since the latest time packet
    double patsPerInterval = patsPerSecond;  // PAT packets of the interval that measured the rate
    double intervalSeconds = 1.0;            // and its broadcast seconds
    int64_t startTime = 0;                   // seconds count of the input's start
    int64_t startTenths = 0;                 // and in tenths, not rounded
    int64_t lastTime = 0;                    // seconds count of the latest time packet
    // Whether a time packet has been seen: 1999-12-31 00:00:00 counts 0, so 0 cannot mean unset.
    bool timed = false;
};
