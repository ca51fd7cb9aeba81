#pragma once
#include "clock.h"
#include "report.h"

#include <cstdint>

// Where a recording's packets lie in broadcast time, on the clock that pidsift cuts by: the time at the
// first packet, the bursts of losses, the programme changes and each service's bytes in each second.
namespace tsinfo {

class Timeline {
public:
    explicit Timeline(Report* report) : r(report) {}
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // The next packet of the recording, before it is counted: a PAT or a time packet moves the clock.
    void packet(int pid, const uint8_t* p)
    {
        read++;
        if (pid == patPid || pid == timePid)
            tick(pid, p);
    }
    // An incident on pid at the latest packet: a drop counted, or the packet flagged as damaged.
    void incident(int pid, bool error);
    // A service is to own one more PID from the latest packet on: the packets so far count for the
    // owners they had.
    void ownersChanging() { countRates(); }
    // The present event of serviceId changed to eventId at the latest packet.
    void changed(int serviceId, int eventId);
    // The recording has ended.
    void finish();

private:
    void tick(int pid, const uint8_t* p);
    void countRates();
    void openBurst();

    Report* r;
    BroadcastClock clock;
    uint64_t read = 0;                 // packets read, the latest included: its index is read - 1
    int64_t origin = 0;                // the clock's reading at the first packet, in tenths
    int64_t now = 0;                   // in tenths from the first packet, at the latest packet
    int64_t lastIncident = 0;          // when the latest incident was, in tenths from the first packet
    int64_t burstStart = 0;            // the first and the latest incident of the burst in progress
    int64_t burstEnd = 0;
    bool inBurst = false;              // an incident has been seen: a burst is in progress
    bool keptBurst = false;            // and it is the last of r->bursts
    std::vector<Burst::Present> presentAtBurst;   // each service's present event at its first incident
    int64_t rateSecond = 0;            // the second of the packets counted and not yet in the rates
    uint64_t counted[pidCount] = {};   // each PID's packets in the rates
};

}
