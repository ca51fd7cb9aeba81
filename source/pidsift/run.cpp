#include "countedlist.h"
#include "discovery.h"
#include "input.h"
#include "output.h"
#include "run.h"
#include "status.h"

namespace {

// PMT PIDs of services that may be kept: above them lies the one-segment service.
constexpr int firstServicePid = 0x0100;
constexpr int lastServicePid = 0x1FC7;
// Below it lie the PIDs of the broadcast's own tables, such as the network PID.
constexpr int lastTablePid = 0x00FF;

constexpr int splittingMode = 16;

} // namespace

int choosePmtPids(int mode, const int* patList, const int* marks, int* pmtList)
{
    using namespace countedList;
    switch (mode) {
    case 0:
        for (int k = 1; k <= patList[0]; k++)
            if (patList[k] <= lastServicePid)
                append(pmtList, pmtCapacity, patList[k]);
        return PassResult::done;
    case 1:
    case 2:
    case 3: {
        int chosen = 0, candidates = 0;
        for (int k = 1; k <= patList[0]; k++) {
            if (patList[k] < firstServicePid || patList[k] > lastServicePid)
                continue;
            if (++candidates == 1 || candidates == mode)
                chosen = patList[k];
        }
        if (candidates == 0)
            return PassResult::noHDService;
        append(pmtList, pmtCapacity, chosen);
        for (int k = 1; k <= patList[0]; k++)
            if (patList[k] <= lastTablePid)
                append(pmtList, pmtCapacity, patList[k]);
        return PassResult::done;
    }
    case splittingMode:
        if (marks[0] == 0)
            return PassResult::noSplitMarks;
        for (int k = 0; k <= patList[0]; k++)
            pmtList[k] = patList[k];
        return PassResult::done;
    default:
        return modeRefused;
    }
}

int runPasses(int mode, const char* inputPath, const char* outputNames, int analysisSeconds,
              const int* marks)
{
    countedList::storage<countedList::patCapacity> patList = {0};
    countedList::storage<countedList::pmtCapacity> pmtList = {0};
    countedList::storage<countedList::keepCapacity> keepList = {0};

    Input input;
    if (!input.open(inputPath))
        return PassResult::inputNotOpenable;
    int result = PATanalysis(patList, input, analysisSeconds);
    if (result != PassResult::done || patList[0] == 0)
        return result;

    result = choosePmtPids(mode, patList, marks, pmtList);
    if (result == modeRefused) {
        usage();
        return PassResult::done;
    }
    if (result != PassResult::done)
        return result;

    result = PMTanalysis(pmtList, keepList, input, analysisSeconds);
    if (result != PassResult::done)
        return result;
    return PMToutput(keepList, input, outputNames, marks);
}
