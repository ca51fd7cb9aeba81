#pragma once
#include "clock.h"
#include "report.h"

#include <cstdint>
#include <vector>

// Where a recording's packets lie in time: on the clock that pidsift cuts by, the time at the first and the
// last packet, the bursts of losses and the programme changes; on the recording's own time, which the clock
// moves on and which never runs back, their offsets; on the stream's own clock, its PCR, each service's rate.
namespace tsinfo {

class Timeline {
public:
    explicit Timeline(Report* report) : r(report) {}
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // The next packet of the recording, before it is counted: a PAT or a time packet moves the clock, a PCR
    // places the packets before it in time.
    void packet(int pid, const uint8_t* p)
    {
        read++;
        if (waiting[pid]++ == 0)
            touched.push_back(static_cast<uint16_t>(pid));
        if (pid == patPid || pid == timePid)
            tick(pid, p);
        if (hasPcr(p))
            pcr(pid, p);
    }
    // An incident on pid at the latest packet: a drop counted, or the packet flagged as damaged.
    void incident(int pid, bool error);
    // A service is to own one more PID from the latest packet on: the packets so far count for the
    // owners they had.
    void ownersChanging() { attribute(); }
    // The present event of serviceId changed to eventId at the latest packet.
    void changed(int serviceId, int eventId);
    // The recording has ended.
    void finish();

private:
    // Whether a packet carries a PCR: an adaptation field long enough, its PCR_flag set.
    static bool hasPcr(const uint8_t* p) { return (p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10); }
    void tick(int pid, const uint8_t* p);
    void pcr(int pid, const uint8_t* p);
    void mark(double at);
    void attribute();
    void spread(Rate* rate, double bytes, double from, double to);
    // Makes the rates' steps long enough (twice as long at a time) for to to lie within maxRateSteps of them.
    void fitSteps(double to);
    void openBurst();

    Report* r;
    BroadcastClock clock;
    uint64_t read = 0;                 // packets read, the latest included: its index is read - 1
    int64_t origin = 0;                // the clock's reading at the first packet, in tenths
    int64_t reading = 0;               // the clock's reading at the latest packet, in tenths from origin
    int64_t now = 0;                   // the recording's time at the latest packet, in tenths from the first
    int64_t behind = 0;                // how far the clock's reading has stepped back, in all, in tenths
    int64_t lastIncident = 0;          // when the latest incident was, in tenths from the first packet
    int64_t burstStart = 0;            // the first and the latest incident of the burst in progress
    int64_t burstEnd = 0;
    bool inBurst = false;              // an incident has been seen: a burst is in progress
    bool keptBurst = false;            // and it is the last of r->bursts
    std::vector<Burst::Present> presentAtBurst;   // each service's present event at its first incident

    // The rates: packets wait, by PID, until they are given to their PIDs' services, and those services'
    // bytes wait until a mark places them in time, spread evenly from the mark before.
    uint64_t waiting[pidCount] = {};   // each PID's packets not yet given to its services
    std::vector<uint16_t> touched;     // the PIDs that have some
    std::vector<std::pair<int, double>> owed;   // bytes of each service of r->rates not yet placed
    double marked = 0;                 // where the latest mark lies, in seconds of the recording's time
    uint64_t markedAt = 0;             // the packets read up to it
    double secondsPerPacket = 0;       // how fast packets came between the last two PCRs
    int reference = -1;                // the PID whose PCR marks, -1 while none does
    uint64_t lastPcr = 0;              // its latest PCR, in 27 MHz ticks
    int patsWithoutPcr = 0;            // PAT packets since its latest PCR
    bool clockSet = false;             // a time packet has set the clock since the latest mark
};

}
