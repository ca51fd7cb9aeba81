#pragma once
#include "tsbuild.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What a recording holds: its framing, the packets of each PID and what the PAT and PMTs say
// they carry, and the broadcast time that its TDT and TOT sections show.
namespace tsinfo {

constexpr int pidCount = 0x2000;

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
};

// Scans size bytes of a recording into report.
void scan(const uint8_t* data, size_t size, Report* report);
// Prints the report on a file named name: a table, or two lines (summary, PIDs) when brief.
void print(FILE* out, const char* name, const Report& report, bool brief);

}
