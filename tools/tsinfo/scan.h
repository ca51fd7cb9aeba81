#pragma once
#include "tsbuild.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a recording holds: its framing, the packets of each PID and what the PAT and PMTs say
// they carry, the broadcast time that its TDT and TOT sections show, and the present event of
// each service that its EIT present/following names.
namespace tsinfo {

constexpr int pidCount = 0x2000;
constexpr size_t maxServices = 64;   // services whose present events are kept
constexpr size_t shownEvents = 4;    // present events kept of each service, besides the last

// An event as an EIT section describes it.
struct Event {
    int eventId = 0;
    tsbuild::DateTime start{};
    int duration = -1;             // in seconds; -1 when not known
    std::string name;              // of its short event descriptor, as printable ASCII
};

// The present events of one service, in the order they came on the air.
struct Presents {
    int serviceId = 0;
    std::vector<Event> first;      // the first shownEvents of them
    Event last;
    int count = 0;                 // how many in all
};

struct Report {
    uint64_t size = 0;
    int packetLength = 0;          // 188 or 204; 0 when no packet was found
    uint64_t packets = 0;
    uint64_t leading = 0;          // bytes before the first packet
    uint64_t trailing = 0;         // bytes after the last packet: a cut-off one
    uint64_t lost = 0;             // bytes skipped between packets where the sync was lost
    uint64_t perPid[pidCount] = {};
    std::string content[pidCount]; // what the PSI says a PID carries
    int tdt = 0;                   // TDT and TOT sections decoded
    int tot = 0;
    tsbuild::DateTime firstTime{}; // the first and the last time they carried
    tsbuild::DateTime lastTime{};
    std::vector<Presents> present; // by service id
};

// Scans size bytes of a recording into report.
void scan(const uint8_t* data, size_t size, Report* report);
// Prints the report on a file named name: a table, or two lines (summary, PIDs) when brief, and a
// third for the present events when there are any.
void print(FILE* out, const char* name, const Report& report, bool brief);

}
