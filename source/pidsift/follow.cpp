#include "follow.h"

#include <cstring>

namespace {

constexpr int patTable = 0x00;
constexpr int pmtTable = 0x02;
constexpr int minPmtLength = 13;        // up to program_info_length, and the CRC_32
constexpr int firstPmtElement = 12;     // after program_info_length, before its loop
constexpr int elementHeadSize = 5;      // stream_type, elementary_PID, ES_info_length

int pidAt(const unsigned char* p) { return word(p) & 0x1FFF; }
int lengthAt(const unsigned char* p) { return word(p) & 0x0FFF; }

} // namespace

void Follower::start(const int* keepList, const Following& following)
{
    std::memset(roles, 0, sizeof roles);
    for (int pid = 0; pid <= lastTablePid; pid++)
        roles[pid] = pidRole::written;
    for (int k = 1; k <= keepList[0]; k++)
        if (keepList[k] >= 0 && keepList[k] < pidCount)
            roles[keepList[k]] |= pidRole::written;
    gatherer.reset();
    keep = following.keep;
    left = following.leftOut;
    watch.start(-1);
    if (following.pmtList == nullptr)
        return;
    followPat = following.mode == 0 || following.mode == splittingMode;
    lastPatPid = following.mode == 0 ? lastServicePid : nullPid - 1;
    roles[patPid] |= pidRole::gathered;
    int watched = -1;
    for (int k = 1; k <= following.pmtList[0]; k++) {
        const int pid = following.pmtList[k];
        if (pid > patPid && pid < pidCount)
            roles[pid] |= pidRole::gathered | pidRole::pmt;
        if (watched < 0 && pid > lastTablePid && pid < pidCount)
            watched = pid;
    }
    if (following.programmes) {
        roles[eitPid] |= pidRole::gathered;
        watch.start(watched);
    }
}

void Follower::leftOut(int pid)
{
    roles[pid] = static_cast<uint8_t>((roles[pid] & ~pidRole::named) | pidRole::reported);
    if (left)
        left->add(pid);
}

void Follower::name(int pid)
{
    if (roles[pid] & (pidRole::written | pidRole::reported))
        return;
    roles[pid] |= keep ? pidRole::written : pidRole::named;
}

void Follower::take(int pid, const unsigned char* section, int size)
{
    if (pid == patPid) {
        if (section[0] != patTable)
            return;
        if (followPat)
            patNames(section, size);
        watch.pat(section, size);
        return;
    }
    if ((roles[pid] & pidRole::pmt) && section[0] == pmtTable)
        pmtNames(section, size);
    if (pid == eitPid)
        watch.eit(section, size);
}

void Follower::patNames(const unsigned char* section, int size)
{
    forEachPatEntry(section, size, [this](int programNumber, int pmtPid) {
        if (programNumber == 0 || pmtPid > lastPatPid)
            return;
        name(pmtPid);
        if (pmtPid != patPid)
            roles[pmtPid] |= pidRole::gathered | pidRole::pmt;
    });
}

void Follower::pmtNames(const unsigned char* section, int size)
{
    if (size - sectionHeaderSize < minPmtLength)
        return;
    const int pcrPid = pidAt(section + 8);
    if (pcrPid != nullPid)
        name(pcrPid);
    const int crc = size - crcSize;
    for (int at = firstPmtElement + lengthAt(section + 10); at + elementHeadSize <= crc;) {
        const int next = at + elementHeadSize + lengthAt(section + at + 3);
        if (next > crc)
            break;
        const int pid = pidAt(section + at + 1);
        if (pid != nullPid)
            name(pid);
        at = next;
    }
}
