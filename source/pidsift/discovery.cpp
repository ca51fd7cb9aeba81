#include "analysis.h"
#include "countedlist.h"
#include "discovery.h"
#include "pids.h"
#include "section.h"
#include "slicer.h"
#include "status.h"

#include <climits>
#include <cstdint>

namespace {

// PAT packets a pass may meet before it stops: ten per analysis second, held to the 32-bit range.
int64_t patBudget(int analysisSeconds)
{
    const int64_t budget = int64_t{10} * analysisSeconds;
    return budget > INT_MAX ? INT_MAX : budget;
}

// The PIDs that the whole PMT sections of the PMT pass name, each once, in the order in which their
// sections completed. The keep list takes no more than its capacity, and no more are needed: of any
// first 127, those that the list already holds leave room for no later one.
class SectionNames : public SectionSink {
public:
    countedList::storage<countedList::keepCapacity> pids = {0};

private:
    void take(int pid, const unsigned char* section, int size) override;
};

void SectionNames::take(int pid, const unsigned char* section, int size)
{
    if (pid == patPid || section[0] != pmtTableId)
        return;
    forEachPmtPid(section, size, [this](int named) {
        if (!countedList::has(pids, named))
            countedList::append(pids, countedList::keepCapacity, named);
    });
}

// Whether the one-packet walk reads p: a packet that starts a PMT section at byte 5, with no adaptation
// field and a pointer_field of 0. The bytes of any other packet of a PMT PID (a section's continuation,
// the NIT, a section behind an adaptation field) would spell PIDs that no PMT names.
bool walked(const packHead& head, const unsigned char* p)
{
    return head.unitStart && head.adaptationControl == 1 && head.pointerField == 0 && p[5] == pmtTableId;
}

} // namespace

int PATanalysis(int* patList, Input& input, int analysisSeconds, bool* patFound)
{
    countedList::clear(patList);
    Slicer slicer;
    if (slicer.open(input, true) != 0)
        return PassResult::inputNotOpenable;

    Analysis analysis;
    packData packet;
    packHead head;
    PMTrec entry;
    const int64_t budget = patBudget(analysisSeconds);
    int64_t patsSeen = 0;
    while (slicer.nextPacket(&packet) == SlicerResult::packet) {
        analysis.packetHeader(packet.bytes, &head);
        if (head.pid != patPid)
            continue;
        const int entries = analysis.PATinPMTOfNum(packet.bytes);
        for (int i = 1; i <= entries; i++) {
            if (analysis.PATinPMTOfIndex(packet.bytes, i, &entry) != 0) {
                slicer.close();
                return PassResult::entryRefused;
            }
            if (!countedList::has(patList, entry.pmtPid))
                countedList::append(patList, countedList::patCapacity, entry.pmtPid);
        }
        if (++patsSeen > budget)
            break;
    }
    slicer.close();
    if (patFound)
        *patFound = patsSeen > 0;
    return slicer.failed() ? PassResult::inputNotReadable : PassResult::done;
}

int PMTanalysis(const int* pmtList, int* keepList, Input& input, int analysisSeconds, int* learned)
{
    if (pmtList[0] == 0)
        return PassResult::pmtListEmpty;
    countedList::clear(keepList);
    if (learned)
        countedList::clear(learned);
    Slicer slicer;
    if (slicer.open(input, true) != 0)
        return PassResult::inputNotOpenable;

    Analysis analysis;
    packData packet;
    packHead head;
    ESrec element;
    static SectionStore store;   // the sections in progress of this pass alone
    SectionNames names;
    SectionGatherer gatherer(store, names);
    const int64_t budget = patBudget(analysisSeconds);
    int64_t patsSeen = 0;
    while (slicer.nextPacket(&packet) == SlicerResult::packet) {
        analysis.packetHeader(packet.bytes, &head);
        if (head.pid == patPid && ++patsSeen > budget)
            break;
        if (!countedList::has(pmtList, head.pid))
            continue;
        const int elements = walked(head, packet.bytes) ? analysis.PMTinElementOfNum(packet.bytes) : 0;
        for (int j = 1; j <= elements; j++) {
            if (analysis.PMTinElementOfIndex(packet.bytes, j, &element) != 0) {
                slicer.close();
                return PassResult::entryRefused;
            }
            // The null PID is no stream: a PCR_PID of 0x1FFF says that the service has no PCR.
            if (element.elementaryPid != nullPid && !countedList::has(keepList, element.elementaryPid))
                countedList::append(keepList, countedList::keepCapacity, element.elementaryPid);
        }
        gatherer.push(packet.bytes);
        if (learned && !countedList::has(learned, head.pid))
            countedList::append(learned, countedList::pmtCapacity, head.pid);
    }
    slicer.close();
    if (slicer.failed())
        return PassResult::inputNotReadable;

    for (int k = 1; k <= pmtList[0]; k++)
        if (pmtList[k] != nullPid)
            countedList::append(keepList, countedList::keepCapacity, pmtList[k]);
    for (int k = 1; k <= names.pids[0]; k++)
        if (!countedList::has(keepList, names.pids[k]))
            countedList::append(keepList, countedList::keepCapacity, names.pids[k]);
    return PassResult::done;
}
