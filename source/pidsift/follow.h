#pragma once
#include "programme.h"
#include "section.h"

#include <cstdint>

struct StartServices;

// PIDs that the tables named but that were not written, in the order in which each was first left out.
struct LeftOut {
    static constexpr int shownMax = 16;
    int shown[shownMax];       // the first of them
    int count = 0;             // all of them
    bool noneLearnt = false;   // the discovery read no service's PMT: a longer -s would have
    // The service chosen by its place whose PMT named no video stream, by service_id and PMT PID; -1: none.
    int videolessService = -1;
    int videolessPmtPid = -1;

    void add(int pid)
    {
        if (count < shownMax)
            shown[count] = pid;
        count++;
    }
};

// Which of the PIDs that the tables name while the copy is made are written.
enum class Keeping : uint8_t {
    none,      // none: they are only listed as left out (-F)
    learned,   // those named by the services that the discovery read or that started later (the default)
    all,       // those named by any followed service (-f)
};

// What the output pass follows of the broadcast's tables while it copies: the run decides it from the
// mode, beside its choice of PMT PIDs.
struct Following {
    const int* pmtList = nullptr;   // the PMT PIDs whose sections name streams; null: nothing is followed
    const int* learned = nullptr;   // those of them that the discovery read a packet of; null: none
    const int* patList = nullptr;   // the services of the analysed start; null: a PAT adds no service
    int lastPatPid = 0;             // the highest PMT PID that a PAT may add
    int watchedPmtPid = -1;         // the service whose present event cuts the copy (-e); -1: none
    int keyFramePmtPid = -1;        // the service whose video's key frames open the pieces (-k); -1: none
    const int* serviceIds = nullptr; // the program_numbers of the services a PAT may add; null: any
    int checkedPmtPid = -1;         // the chosen service whose PMT is checked for a video stream; -1: none
    // The start's services when the PAT, SDT and EIT are rewritten to the kept services; null: they pass.
    const StartServices* rewriting = nullptr;
    Keeping keeping = Keeping::learned;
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
    learned = 32,   // a followed PMT PID of a learned service: what it names is written by default
};
}

// Follows the PAT and the PMTs through a recording: each counted PMT on a followed PMT PID names its
// PCR_PID and elementary streams, and when a PAT list is given each counted PAT names the PMT PIDs of
// its services: those it adds are followed from then on, and a learned service's is named like what
// its PMT names. A named PID is written (or, unless its keeping says so, found left out) from the
// packet after the one that completes the section; nothing leaves the set. It also watches the present
// event of the service it is told to.
class Follower : public SectionSink {
public:
    explicit Follower(SectionStore& store) : gatherer(store, *this) {}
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
    // Hands each PMT section of a followed PMT PID to observer as well once it has read it; null: to none.
    void observe(SectionSink* observer) { also = observer; }
    // Tells the left-out list when the checked service's PMT came and named no video stream.
    void reportVideoless() const;

private:
    void take(int pid, const unsigned char* section, int size) override;
    // A table names pid; byLearned: a learned service's table.
    void name(int pid, bool byLearned);
    void patNames(const unsigned char* section, int size);

    uint8_t roles[pidCount] = {};
    SectionGatherer gatherer;
    const int* patList = nullptr;
    const int* serviceIds = nullptr;
    int lastPatPid = 0;
    int checkedPmtPid = -1;
    int checkedService = -1;     // its program_number, once a PAT names it
    bool checkedPmtSeen = false;
    bool checkedVideo = false;
    Keeping keeping = Keeping::learned;
    LeftOut* left = nullptr;
    ProgrammeWatch watch;
    SectionSink* also = nullptr;
};
