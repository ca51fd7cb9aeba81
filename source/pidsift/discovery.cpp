#include "analysis.h"
#include "countedlist.h"
#include "discovery.h"
#include "pids.h"
#include "section.h"
#include "services.h"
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

// Room for the sections in progress of the discovery pass that runs.
SectionStore store;

// The PIDs that the whole sections of table tableId on the pass's PIDs name, each once, in the order in
// which their sections completed. The pass's list takes no more than capacity, and no more are needed:
// of any first capacity, those that the list already holds leave room for no later one.
template <int capacity>
class SectionNames : public SectionSink {
public:
    explicit SectionNames(int tableId, StartServices* services = nullptr) : tableId(tableId), services(services) {}

    countedList::storage<capacity> pids = {0};

    // Appends to list the PIDs it holds that list does not.
    void addTo(int* list) const
    {
        for (int k = 1; k <= pids[0]; k++)
            if (!countedList::has(list, pids[k]))
                countedList::append(list, capacity, pids[k]);
    }

private:
    void take(int pid, const unsigned char* section, int size) override
    {
        // Only the PAT lies on PID 0.
        if (section[0] != tableId || (pid == patPid) != (tableId == patTableId))
            return;
        const auto name = [this](int named) {
            if (!countedList::has(pids, named))
                countedList::append(pids, capacity, named);
        };
        if (tableId == patTableId)
            forEachPatEntry(section, size, [this, &name](int programNumber, int named) {
                name(named);
                if (services)
                    services->add(programNumber, named);
            });
        else
            forEachPmtPid(section, size, name);
    }

    const int tableId;
    StartServices* const services;   // the PAT's services too, when given
};

} // namespace

int PATanalysis(int* patList, Input& input, int analysisSeconds, bool* patFound, StartServices* services)
{
    countedList::clear(patList);
    Slicer slicer;
    if (slicer.open(input, true) != 0)
        return PassResult::inputNotOpenable;

    Analysis analysis;
    packData packet;
    PMTrec entry;
    if (services)
        services->count = 0;
    SectionNames<countedList::patCapacity> names(patTableId, services);
    SectionGatherer gatherer(store, names);
    const int64_t budget = patBudget(analysisSeconds);
    int64_t patsSeen = 0;
    while (slicer.nextPacket(&packet) == SlicerResult::packet) {
        if (packetPid(packet.bytes) != patPid)
            continue;
        // A damaged packet's entries would name PIDs that no PAT sent.
        const bool walked = !transportErrorIndicator(packet.bytes) && startsTableAtByte5(packet.bytes, patTableId);
        const int entries = walked ? analysis.PATinPMTOfNum(packet.bytes) : 0;
        for (int i = 1; i <= entries; i++) {
            if (analysis.PATinPMTOfIndex(packet.bytes, i, &entry) != 0) {
                slicer.close();
                return PassResult::entryRefused;
            }
            if (!countedList::has(patList, entry.pmtPid))
                countedList::append(patList, countedList::patCapacity, entry.pmtPid);
        }
        gatherer.push(packet.bytes);
        if (++patsSeen > budget)
            break;
    }
    slicer.close();
    if (patFound)
        *patFound = patsSeen > 0;
    if (slicer.failed())
        return PassResult::inputNotReadable;
    names.addTo(patList);
    return PassResult::done;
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
    ESrec element;
    SectionNames<countedList::keepCapacity> names(pmtTableId);
    SectionGatherer gatherer(store, names);
    const int64_t budget = patBudget(analysisSeconds);
    int64_t patsSeen = 0;
    while (slicer.nextPacket(&packet) == SlicerResult::packet) {
        const int pid = packetPid(packet.bytes);
        if (pid == patPid && ++patsSeen > budget)
            break;
        if (!countedList::has(pmtList, pid))
            continue;
        // The bytes of any other packet of a PMT PID (a section's continuation, the NIT, a section behind
        // an adaptation field, a damaged packet) would spell PIDs that no PMT names.
        const bool walked = !transportErrorIndicator(packet.bytes) && startsTableAtByte5(packet.bytes, pmtTableId);
        const int elements = walked ? analysis.PMTinElementOfNum(packet.bytes) : 0;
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
        if (learned && !countedList::has(learned, pid))
            countedList::append(learned, countedList::pmtCapacity, pid);
    }
    slicer.close();
    if (slicer.failed())
        return PassResult::inputNotReadable;

    for (int k = 1; k <= pmtList[0]; k++)
        if (pmtList[k] != nullPid)
            countedList::append(keepList, countedList::keepCapacity, pmtList[k]);
    names.addTo(keepList);
    return PassResult::done;
}
