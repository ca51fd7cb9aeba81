#include "analysis.h"
#include "countedlist.h"
#include "discovery.h"
#include "pids.h"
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

} // namespace

int PATanalysis(int* patList, Input& input, int analysisSeconds)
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
    return slicer.failed() ? PassResult::inputNotReadable : PassResult::done;
}

int PMTanalysis(const int* pmtList, int* keepList, Input& input, int analysisSeconds)
{
    if (pmtList[0] == 0)
        return PassResult::pmtListEmpty;
    countedList::clear(keepList);
    Slicer slicer;
    if (slicer.open(input, true) != 0)
        return PassResult::inputNotOpenable;

    Analysis analysis;
    packData packet;
    packHead head;
    ESrec element;
    const int64_t budget = patBudget(analysisSeconds);
    int64_t patsSeen = 0;
    while (slicer.nextPacket(&packet) == SlicerResult::packet) {
        analysis.packetHeader(packet.bytes, &head);
        if (head.pid == patPid && ++patsSeen > budget)
            break;
        if (!countedList::has(pmtList, head.pid))
            continue;
        const int elements = analysis.PMTinElementOfNum(packet.bytes);
        for (int j = 1; j <= elements; j++) {
            if (analysis.PMTinElementOfIndex(packet.bytes, j, &element) != 0) {
                slicer.close();
                return PassResult::entryRefused;
            }
            if (!countedList::has(keepList, element.elementaryPid))
                countedList::append(keepList, countedList::keepCapacity, element.elementaryPid);
        }
    }
    slicer.close();
    if (slicer.failed())
        return PassResult::inputNotReadable;

    for (int k = 1; k <= pmtList[0]; k++)
        countedList::append(keepList, countedList::keepCapacity, pmtList[k]);
    return PassResult::done;
}
