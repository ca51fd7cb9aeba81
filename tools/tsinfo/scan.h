#pragma once
#include "section.h"
#include "tsbuild.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a recording holds: its framing, the packets of each PID, how many of them were lost, damaged
// or scrambled, what the PAT and PMTs say they carry, the broadcast time that its TDT and TOT sections
// show, the services that its SDT names, and the present event of each service that its EIT
// present/following names. Sections are read whole, across packets, with pidsift's gatherer.
namespace tsinfo {

constexpr size_t maxServices = 64;   // services whose names and present events are kept
constexpr size_t shownEvents = 4;    // present events kept of each service, besides the last

// An event as an EIT section describes it.
struct Event {
    int eventId = 0;
    tsbuild::DateTime start{};
    int duration = -1;             // in seconds; -1 when not known
    std::string name;              // of its short event descriptor, in the 8-unit code as broadcast
};

// The present events of one service, in the order they came on the air.
struct Presents {
    int serviceId = 0;
    std::vector<Event> first;      // the first shownEvents of them
    Event last;
    int count = 0;                 // how many in all
};

// A service as the SDT's service descriptor names it.
struct ServiceName {
    int serviceId = 0;
    std::string name;              // in the 8-unit code as broadcast
};

struct Report {
    uint64_t size = 0;
    int packetLength = 0;          // 188 or 204; 0 when no packet was found
    uint64_t packets = 0;
    uint64_t leading = 0;          // bytes before the first packet
    uint64_t trailing = 0;         // bytes after the last packet: a cut-off one
    uint64_t lost = 0;             // bytes skipped between packets where the sync was lost
    uint64_t perPid[pidCount] = {};
    // The drop check (ISO/IEC 13818-1, 2.4.3.3), per PID: continuity counters that do not follow on,
    // packets with transport_error_indicator set, packets with transport_scrambling_control set.
    uint64_t drops[pidCount] = {};
    uint64_t errors[pidCount] = {};
    uint64_t scrambled[pidCount] = {};
    std::string content[pidCount]; // what the PSI says a PID carries
    int tdt = 0;                   // TDT and TOT sections decoded
    int tot = 0;
    tsbuild::DateTime firstTime{}; // the first and the last time they carried
    tsbuild::DateTime lastTime{};
    std::vector<ServiceName> services;   // by service id
    std::vector<Presents> present; // by service id
};

// Reads a recording piece by piece into a report: a whole map at once, or a stream's blocks. The
// sections in progress live in one store in static storage, so one scanner runs at a time.
class Scanner : private SectionSink {
public:
    explicit Scanner(Report* report);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Reads the size bytes at data, which follow those of the calls before: the number of bytes it is
    // done with. The rest, too few to judge the packets' framing, is to be given again at the start of
    // the next call. With last (the end of the recording) it takes them all.
    size_t feed(const uint8_t* data, size_t size, bool last);

private:
    void take(int pid, const unsigned char* section, int size) override;
    void packet(const uint8_t* p);
    bool follows(int pid, const uint8_t* p);

    Report* r;
    SectionGatherer gatherer;
    bool lostSync = false;               // searching for the next run of packets
    bool gathered[pidCount] = {};        // PIDs whose sections are read: the PSI/SI and the PMTs
    uint8_t continuity[pidCount] = {};   // each PID's continuity state
};

// Scans size bytes, a whole recording, into report.
void scan(const uint8_t* data, size_t size, Report* report);
// Prints the report on a file named name: a table, or three lines (summary, PIDs, the drop check) when
// brief, and a fourth for the present events when there are any.
void print(FILE* out, const char* name, const Report& report, bool brief);

}
