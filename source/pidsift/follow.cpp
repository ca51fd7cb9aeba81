/*
 * Holds a set of role bits for each PID and widens it as tables arrive. The start call seeds the
 * bits from the keep list and the PMT list, so it must come before any section is taken. Sections
 * then reach take, where PAT and PMT entries pass through name, which marks a PID either written
 * or merely named; leftOut turns a named PID into a reported one. Along the way take notes whether
 * the checked PMT lists video, which reportVideoless reads at the end.
 */
#include "countedlist.h"
#include "follow.h"
#include "streamtype.h"

#include <cstring>

void Follower::start(const int* keepList, const Following& following)
{
    std::memset(roles, 0, sizeof roles);
    for (int pid = 0; pid <= lastTablePid; pid++)
        roles[pid] = pidRole::written;
    for (int k = 1; k <= keepList[0]; k++)
        if (keepList[k] >= 0 && keepList[k] < pidCount)
            roles[keepList[k]] |= pidRole::written;
    gatherer.reset();
    keeping = following.keeping;
    left = following.leftOut;
    patList = nullptr;
    serviceIds = following.serviceIds;
    checkedPmtPid = following.checkedPmtPid;
    checkedService = -1;
    checkedPmtSeen = checkedVideo = false;
    watch.start(-1);
    // Without a PMT list no PID gains the gathered role here, and patList stays null, which keeps
    // take from calling patNames.
    if (following.pmtList == nullptr)
        return;
    patList = following.patList;
    lastPatPid = following.lastPatPid;
    roles[patPid] |= pidRole::gathered;
    for (int k = 1; k <= following.pmtList[0]; k++) {
        const int pid = following.pmtList[k];
        if (pid <= patPid || pid >= nullPid)   // the null PID carries no table
            continue;
        roles[pid] |= pidRole::gathered | pidRole::pmt;
        if (following.learned && countedList::has(following.learned, pid))
            roles[pid] |= pidRole::learned;
    }
    if (following.watchedPmtPid >= 0) {
        roles[eitPid] |= pidRole::gathered;
        watch.start(following.watchedPmtPid);
    }
}

void Follower::leftOut(int pid)
{
    // The reported bit stays set, so name cannot mark the PID as named a second time.
    roles[pid] = static_cast<uint8_t>((roles[pid] & ~pidRole::named) | pidRole::reported);
    if (left)
        left->add(pid);
}

// Under Keeping::learned, a PID from a learned PMT becomes written, while one from any other PMT
// becomes named, unless it is already written or reported.
void Follower::name(int pid, bool byLearned)
{
    if (keeping == Keeping::all || (keeping == Keeping::learned && byLearned))
        roles[pid] |= pidRole::written;
    else if ((roles[pid] & (pidRole::written | pidRole::reported)) == 0)
        roles[pid] |= pidRole::named;
}

void Follower::take(int pid, const unsigned char* section, int size)
{
    if (pid == patPid) {
        if (section[0] != patTableId)
            return;
        if (patList)
            patNames(section, size);
        watch.pat(section, size);
        // The first matching entry settles the service; later PATs do not change it.
        if (checkedService < 0 && checkedPmtPid >= 0)
            forEachPatEntry(section, size, [this](int programNumber, int pmtPid) {
                if (checkedService < 0 && programNumber != 0 && pmtPid == checkedPmtPid)
                    checkedService = programNumber;
            });
        return;
    }
    if (pid == checkedPmtPid && section[0] == pmtTableId) {
        checkedPmtSeen = true;
        // The flag only accumulates: one video element in any section of this PMT is enough.
        forEachPmtElement(section, size, [this](int streamType, int) { checkedVideo |= isVideoStreamType(streamType); });
    }
    if ((roles[pid] & pidRole::pmt) && section[0] == pmtTableId) {
        const bool byLearned = roles[pid] & pidRole::learned;
        forEachPmtPid(section, size, [this, byLearned](int named) { name(named, byLearned); });
        if (also)
            also->take(pid, section, size);
    }
    if (pid == eitPid)
        watch.eit(section, size);
}

void Follower::patNames(const unsigned char* section, int size)
{
    forEachPatEntry(section, size, [this](int programNumber, int pmtPid) {
        // Programme 0 gives the network PID, not a PMT; a null serviceIds lets every service
        // through.
        if (programNumber == 0 || pmtPid > lastPatPid || (serviceIds && !countedList::has(serviceIds, programNumber)))
            return;
        // A service that the analysed start did not have started later: it is learned. A learned
        // service's PMT is its own, whether or not the keep list had room for it.
        const bool started = !countedList::has(patList, pmtPid);
        name(pmtPid, started || (roles[pmtPid] & pidRole::learned));
        if (pmtPid != patPid)
            roles[pmtPid] |= pidRole::gathered | pidRole::pmt | (started ? pidRole::learned : 0);
    });
}

void Follower::reportVideoless() const
{
    // A PMT that never arrived proves nothing about video, so it is not reported.
    if (left && checkedPmtSeen && !checkedVideo) {
        left->videolessService = checkedService;
        left->videolessPmtPid = checkedPmtPid;
    }
}
