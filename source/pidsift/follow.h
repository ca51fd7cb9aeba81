#pragma once
#include "programme.h"
#include "section.h"

#include <cstdint>

// PIDs that the tables named but that were not written, in the order in which each was first left out.
struct LeftOut {
    static constexpr int shownMax = 16;
    int shown[shownMax];   // the first of them
    int count = 0;         // all of them

    void add(int pid)
    {
        if (count < shownMax)
            shown[count] = pid;
        count++;
    }
};

// The mode that keeps every service and cuts the copy into pieces.
constexpr int splittingMode = 16;

// What the output pass follows of the broadcast's tables while it copies.
struct Following {
    const int* pmtList = nullptr;   // the discovery's PMT PID list; null: nothing is followed
    int mode = 0;                   // modes 0 and 16 follow the services that the PAT adds
    bool keep = false;              // write what the tables name (-f)
    bool programmes = false;        // watch the first service's present event (-e)
    LeftOut* leftOut = nullptr;     // where named PIDs that were not written go, or null
};

// What the output pass does with a packet of a PID.
namespace pidRole {
enum : uint8_t {
    written = 1,    // copied into the output
    named = 2,      // named by a table, not written: left out when a packet of it comes
    reported = 4,   // left out once already
    gathered = 8,   // its sections are read (the PAT, the followed PMTs, the EIT with -e)
    pmt = 16,       // a followed PMT PID: its PMT sections name PIDs
};
}

// Follows the PAT and the PMTs through a recording: each counted PMT on a followed PMT PID names its
// PCR_PID and elementary streams, and in modes 0 and 16 each counted PAT names the PMT PIDs of its
// services, which are followed from then on. A named PID is kept (or, without keep, found left out)
// from the packet after the one that completes the section; nothing leaves the set. With programmes
// it also watches the present event of the first service above PID 0x00FF on the PMT PID list.
class Follower : public SectionSink {
public:
    Follower() = default;
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Starts with the keep list's PIDs and those up to 0x00FF written, following as told.
    void start(const int* keepList, const Following& following);
    // The role of pid, a sum of pidRole values.
    uint8_t role(int pid) const { return roles[pid]; }
    // Reads a packet of a gathered PID.
    void push(const unsigned char* packet) { gatherer.push(packet); }
    // A packet of a named PID was not written.
    void leftOut(int pid);
    // Whether the watched service's present event changed since the last call.
    bool programmeChanged() { return watch.changed(); }

private:
    void take(int pid, const unsigned char* section, int size) override;
    void name(int pid);
    void patNames(const unsigned char* section, int size);
    void pmtNames(const unsigned char* section, int size);

    uint8_t roles[pidCount] = {};
    SectionGatherer gatherer{*this};
    bool followPat = false;
    int lastPatPid = 0;    // the highest PMT PID a PAT adds
    bool keep = false;
    LeftOut* left = nullptr;
    ProgrammeWatch watch;
};
