#pragma once
#include "report.h"
#include "section.h"
#include "timeline.h"

#include <cstddef>
#include <cstdint>

// One reading of a recording into a report, by the stream rules that pidsift follows: packets framed by
// the same rule, sections read whole, across packets, with the same gatherer, and broadcast time kept on
// the same clock.
namespace tsinfo {

// Reads a recording piece by piece into a report: a whole map at once, or a stream's blocks. The
// sections in progress live in one store in static storage, so one scanner runs at a time.
class Scanner : private SectionSink {
public:
    explicit Scanner(Report* report);
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Reads the size bytes at data, which follow those of the calls before: the number of bytes it is
    // done with. The rest, too few to judge the next packet's framing (a packet and the byte after it),
    // is to be given again at the start of the next call. With last (the end of the recording) it takes
    // them all.
    size_t feed(const uint8_t* data, size_t size, bool last);

private:
    void take(int pid, const unsigned char* section, int size) override;
    void packet(const uint8_t* p);

    Report* r;
    SectionGatherer gatherer;
    int lastLength = 0;                  // the last packet's length, tried first for the next; 0: none yet
    bool gathered[pidCount] = {};        // PIDs whose sections are read: the PSI/SI and the PMTs
    uint8_t continuity[pidCount] = {};   // each PID's continuity state
    Timeline timeline;
};

// Scans size bytes, a whole recording, into report.
void scan(const uint8_t* data, size_t size, Report* report);

}
