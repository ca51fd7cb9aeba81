#pragma once
#include "datetime.h"
#include "pids.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a recording holds: its framing, the packets of each PID, how many of them were lost, damaged
// or scrambled, what the PAT and PMTs say they carry, the broadcast time that its TDT and TOT sections
// show, the services that its PAT and SDT name, and the present events that its EIT present/following
// names. One reading fills it; the printers only show it.
namespace tsinfo {

constexpr size_t maxServices = 64;         // services kept of each list, and of each PID
constexpr size_t keptEvents = 999;         // present events kept of each service, besides the last
constexpr size_t keptBursts = 10000;       // bursts kept, the first ones; the rest are counted
constexpr size_t maxRateSteps = 4096;      // figures of each service's rate: steps of a second up to an hour

// An event as an EIT section describes it.
struct Event {
    int eventId = 0;
    std::optional<DateTime> start;         // none when its start_time is all ones
    int duration = -1;                     // in seconds; -1 when not known
    std::optional<std::string> name;       // of its short event descriptor, in the 8-unit code as broadcast
};

// The present events of one service, in the order they came on the air.
struct Presents {
    int serviceId = 0;
    std::vector<Event> first;              // the first keptEvents of them
    Event last;
    int count = 0;                         // how many in all
};

// A service as the SDT's service descriptor names it.
struct ServiceName {
    int serviceId = 0;
    std::string name;                      // in the 8-unit code as broadcast
};

// A service as the PAT names it.
struct Program {
    int serviceId = 0;
    int pmtPid = 0;                        // the latest PAT's
};

// A run of incidents (a counted drop, or a packet flagged with transport_error_indicator), each within one
// second of the recording's time of the one before.
struct Burst {
    double offset = 0;                     // seconds of the recording's time from the first packet to its first incident
    double clock = 0;                      // the clock's reading there, in seconds from its reading at the first packet
    uint64_t packet = 0;                   // that incident's packet index in the file, from 0
    double seconds = 0;                    // from its first incident to its last
    struct Pid {
        int pid = 0;
        uint64_t drops = 0;
        uint64_t errors = 0;
    };
    std::vector<Pid> pids;                 // ascending
    // The event present at its first incident on each service that owns one of its PIDs, ascending.
    struct Present {
        int serviceId = 0;
        std::optional<int> eventId;        // none when no event was present yet
    };
    std::vector<Present> present;
};

// A service's present event changed to eventId (see Presents for its name and times). The first event
// a service shows is no change; the changes to events that Presents keeps in first are kept.
struct Change {
    double offset = 0;                     // seconds of the recording's time from the first packet
    double clock = 0;                      // the clock's reading there, in seconds from its reading at the first packet
    int serviceId = 0;
    int eventId = 0;
};

// The rate of one service's packets, in Mbit/s, in each step of the recording's time: mbps[k] from offset
// k * Report::rateStep on, 188 bytes of each packet whatever its length in the file, a packet of a PID that
// several services own counting for each. The packets lie in time by the stream's PCR (by the clock where
// it has none); the last step is the rate of the part of it that the recording covers. While the recording
// is read, the figures are its bytes.
struct Rate {
    int serviceId = 0;
    std::vector<double> mbps;
};

struct Report {
    uint64_t size = 0;
    int packetLength = 0;                  // 188 or 204; 0 when no packet was found
    uint64_t packets = 0;
    uint64_t longPackets = 0;              // of them framed at 204 bytes, the others at 188
    uint64_t leading = 0;                  // bytes before the first packet
    uint64_t trailing = 0;                 // bytes after the last packet: a cut-off one
    uint64_t lost = 0;                     // bytes skipped between packets where the sync was lost
    uint64_t perPid[pidCount] = {};
    // The drop check (ISO/IEC 13818-1, 2.4.3.3), per PID: continuity counters that do not follow on,
    // packets with transport_error_indicator set, sound packets whose payload is scrambled.
    uint64_t drops[pidCount] = {};
    uint64_t errors[pidCount] = {};
    uint64_t scrambled[pidCount] = {};
    std::string content[pidCount];         // what the PSI says a PID carries
    std::vector<uint16_t> owners[pidCount];// the services whose PAT entry or PMT names a PID, ascending
    int tdt = 0;                           // TDT and TOT sections decoded
    int tot = 0;
    std::vector<Program> programs;         // by service id
    std::vector<ServiceName> services;     // by service id
    std::vector<Presents> present;         // by service id
    // The broadcast clock: broadcast seconds (on the scale of seconds(), to a tenth) at the first packet,
    // none without a time packet; a moment whose reading is clock seconds from it is at *start + clock.
    std::optional<double> start;
    double last = 0;                       // the clock's reading at the last packet, in seconds from start
    // The recording's time: the clock's seconds as it moves on, a step back of it (recordings joined)
    // taken as no time, so that offsets follow the file. Seconds from the first packet to the last.
    double duration = 0;
    bool steppedBack = false;              // the clock stepped back by more than its rounding, somewhere
    std::vector<Burst> bursts;             // in order, the first keptBursts
    uint64_t burstsLeftOut = 0;            // the bursts after them
    std::vector<Change> changes;           // in order
    double rateStep = 1;                   // seconds of each figure of the rates
    std::vector<Rate> rates;               // by service id, every row as long
};

// Where serviceId stands or would stand in list, which is sorted by service id.
template <class List>
auto placeOf(List& list, int serviceId)
{
    return std::lower_bound(list.begin(), list.end(), serviceId,
                            [](const auto& e, int id) { return e.serviceId < id; });
}

// The entry of serviceId in list, or null.
template <class Entry>
const Entry* find(const std::vector<Entry>& list, int serviceId)
{
    const auto at = placeOf(list, serviceId);
    return at != list.end() && at->serviceId == serviceId ? &*at : nullptr;
}

// The entry of serviceId in list, added when there is room: null when there is none.
template <class Entry>
Entry* entryOf(std::vector<Entry>& list, int serviceId)
{
    auto at = placeOf(list, serviceId);
    if (at != list.end() && at->serviceId == serviceId)
        return &*at;
    if (list.size() == maxServices)
        return nullptr;
    at = list.insert(at, Entry{});
    at->serviceId = serviceId;
    return &*at;
}

// The latest of a service's kept present events with eventId: null when none is kept.
const Event* presentEvent(const Report& r, int serviceId, int eventId);

// What a PID carries, in words: the name of a PID the standards fix, else what the PSI says of it.
std::string contentOf(const Report& r, int pid);
// The sum of a count over every PID.
uint64_t total(const uint64_t (&perPid)[pidCount]);
// "0x01F0": v in hex, digits wide.
std::string hex(int v, int digits);

}
