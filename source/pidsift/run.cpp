/*
 * Carries one run from a request to its exit status: it opens the recording, reads the PAT,
 * chooses PMT PIDs by service id or by mode, reads the PMTs and hands the outcome to the output
 * pass. The passes share one Input and a set of counted lists, in which element 0 is the count and
 * the entries start at 1. Each step needs the lists filled by the one before, so the first failure
 * ends the run. Where a reason is recorded, it goes into the caller's Failure, which may be null.
 */
#include "countedlist.h"
#include "discovery.h"
#include "input.h"
#include "output.h"
#include "pids.h"
#include "run.h"
#include "services.h"
#include "status.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Turns the PAT list into the list of PMT PIDs to read. Entries are appended in modes 0 to 3, so
// pmtList has to come in empty.
int choosePmtPids(int mode, const int* patList, const int* marks, int* pmtList, bool programmeCuts)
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
            // The first candidate is the fallback and the one whose number equals mode replaces
            // it. With two candidates, mode 2 takes the second, while mode 3 finds no third and
            // stays with the first.
            if (++candidates == 1 || candidates == mode)
                chosen = patList[k];
        }
        if (candidates == 0)
            return PassResult::noHDService;
        // The chosen service must be entry 1, ahead of the broadcast's own tables:
        // chooseFollowing() reads it from there.
        append(pmtList, pmtCapacity, chosen);
        for (int k = 1; k <= patList[0]; k++)
            if (patList[k] <= lastTablePid)
                append(pmtList, pmtCapacity, patList[k]);
        return PassResult::done;
    }
    case splittingMode:
        if (marks[0] == 0 && !programmeCuts)
            return PassResult::noSplitMarks;
        // Starts at 0 to copy the count along with the entries.
        for (int k = 0; k <= patList[0]; k++)
            pmtList[k] = patList[k];
        return PassResult::done;
    default:
        return modeRefused;
    }
}

// Sets up what the output pass follows. The result refers to the caller's lists, so they must
// outlive the pass.
Following chooseFollowing(const Request& request, const int* patList, const int* pmtList, const int* learned,
                          LeftOut* leftOut)
{
    Following following;
    following.pmtList = pmtList;
    following.learned = learned;
    // Modes 0 and 16 are tested first, so a list of ids counts here only with another mode.
    if (request.mode == 0 || request.mode == splittingMode) {
        following.patList = patList;
        // Mode 0 keeps to the PID limit that choosePmtPids() applied to the start's PAT; mode 16
        // has no such limit and stops just short of the null packets' PID.
        following.lastPatPid = request.mode == 0 ? lastServicePid : nullPid - 1;
    } else if (request.serviceIds) {   // a listed service that starts later is added
        following.patList = patList;
        following.lastPatPid = nullPid - 1;
        following.serviceIds = request.serviceIds;
    } else if (pmtList[0] > 0) {   // modes 1 to 3: the chosen service
        following.checkedPmtPid = pmtList[1];
    }
    // The watched service, and the one whose key frames open the pieces, is the first one above the
    // broadcast's own tables: the chosen one in modes 1 to 3.
    int first = -1;
    // Takes the first match and then stops: from 0x0010, 0x01F0, 0x02F0 it gives 0x01F0. If none
    // fits, first stays -1, the same value that is passed on when programme cuts or key frames
    // were not asked for.
    for (int k = 1; first < 0 && k <= pmtList[0]; k++)
        if (pmtList[k] > lastTablePid && pmtList[k] < pidCount)
            first = pmtList[k];
    following.watchedPmtPid = request.programmeCuts ? first : -1;
    following.keyFramePmtPid = request.keyFrames ? first : -1;
    following.keeping = request.keeping;
    following.leftOut = leftOut;
    return following;
}

namespace {

// Records a rule of the tool's own as the reason for result.
int ruleBroken(int result, const char* rule, Failure* why)
{
    if (why)
        why->set(nullptr, 0, rule);
    return result;
}

// The recording as a person knows it.
const char* inputName(const char* inputPath)
{
    return std::strcmp(inputPath, Input::standardInput) == 0 ? "standard input" : inputPath;
}

// Records why the recording could not be opened or read to its end: status 1.
int inputFailed(const Input& input, const char* inputPath, Failure* why)
{
    // A failure of the temporary file is told apart first, or the recording would be blamed for
    // it. The file text is written after set(), so that it stands whatever set() puts there.
    if (why && input.keptFailed()) {
        why->set(nullptr, input.error());
        std::snprintf(why->file, sizeof why->file, "temporary file in %s", Input::keptDirectory());
    } else if (why) {
        why->set(inputName(inputPath), input.error());
    }
    return PassResult::inputNotOpenable;
}

// Whether the discovery read a packet of a service's PMT: up to 0x00FF lie the broadcast's own tables.
bool learntAService(const int* learned)
{
    // One PID above the table range is enough; with an empty list the answer is false.
    for (int k = 1; k <= learned[0]; k++)
        if (learned[k] > lastTablePid)
            return true;
    return false;
}

} // namespace

int runPasses(const Request& request, Failure* why, Progress* progress, LeftOut* leftOut)
{
    const char* inputPath = request.inputPath;
    // A count of 0 makes each list empty, which the appending steps below rely on.
    countedList::storage<countedList::patCapacity> patList = {0};
    countedList::storage<countedList::pmtCapacity> pmtList = {0};
    countedList::storage<countedList::keepCapacity> keepList = {0};
    countedList::storage<countedList::pmtCapacity> learned = {0};

    Input input;
    if (!input.open(inputPath))
        return inputFailed(input, inputPath, why);
    if (progress)
        progress->start(STDERR_FILENO, input.length(), monotonicSeconds());

    // The start's services by program_number: for the choice by id, and the services the tables keep.
    StartServices services;
    // Tells two causes of an empty PAT list apart for the message: PAT packets were there but none
    // could be believed, or there were none.
    bool patFound = false;
    int result = PATanalysis(patList, input, request.analysisSeconds, &patFound, &services);
    if (result == PassResult::inputNotReadable)
        return inputFailed(input, inputPath, why);
    if (result == PassResult::entryRefused)
        return ruleBroken(result, "a PAT entry could not be read", why);
    if (patList[0] == 0) {
        const char* rule = patFound ? "no PAT packet that could be believed: nothing written"
                                    : "no PAT packet: nothing written";
        if (why)
            why->set(inputName(inputPath), 0, rule);
        return PassResult::noPat;
    }

    // A list of ids takes the place of the mode, which is then not looked at for the choice.
    // notFound is set when no listed service was found, and points to static text that outlasts
    // this call.
    if (request.serviceIds) {
        const char* notFound = nullptr;
        result = chooseServices(request.serviceIds, services, patList, pmtList, &notFound);
        if (result != PassResult::done)
            return ruleBroken(result, notFound, why);
    } else {
        result = choosePmtPids(request.mode, patList, request.marks, pmtList, request.programmeCuts);
    }
    // No reason is recorded here, because the caller answers this result with the usage text.
    if (result == modeRefused)
        return result;
    if (result == PassResult::noHDService)
        return ruleBroken(result, "no high-definition service in the analysed part of the recording", why);
    if (result == PassResult::noSplitMarks)
        return ruleBroken(result, "mode 16 needs cut points (-c) or programmes (-e)", why);

    // Reads the PMTs on the chosen PIDs: keepList receives the PIDs to write and learned the PMT
    // PIDs that were read.
    result = PMTanalysis(pmtList, keepList, input, request.analysisSeconds, learned);
    if (result == PassResult::pmtListEmpty)
        return ruleBroken(result, "no service left to keep once the one-segment service is dropped", why);
    if (result == PassResult::inputNotReadable)
        return inputFailed(input, inputPath, why);
    if (result == PassResult::entryRefused)
        return ruleBroken(result, "a PMT element could not be read", why);

    // Has to wait for PMTanalysis(), which fills learned.
    if (leftOut)
        leftOut->noneLearnt = !learntAService(learned);
    Following following = chooseFollowing(request, patList, pmtList, learned, leftOut);
    // services lives in this function, so the pointer holds for the output pass below and no
    // longer.
    if (request.rewriting)
        following.rewriting = &services;
    result = PMToutput(keepList, input, request.outputNames, request.marks, following, why, progress);
    // Only a read failure still needs its reason recorded here; other results go back as they are.
    return result == PassResult::inputNotReadable ? inputFailed(input, inputPath, why) : result;
}
