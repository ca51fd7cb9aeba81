#pragma once
#include "failure.h"
#include "follow.h"
#include "progress.h"

// Writes the usage text to standard output.
void usage();

// Told of a -c item that is not the whole positive number of seconds its text shows, or that makes no
// cut: the item, the seconds it was read as, and whether it was dropped.
using MarkItemTold = void (*)(const char* item, int seconds, bool dropped);

// Reads the command line and runs; the result is the exit status. It prints nothing but the usage
// text: why a run failed, or why it wrote nothing, goes into why, a progress line to standard error
// through progress, the PIDs that the tables named but the copy left out into leftOut, and the -c
// items read otherwise than they show, before the run, to told, when they are given.
int pidsift(int argc, char** argv, Failure* why = nullptr, Progress* progress = nullptr,
            LeftOut* leftOut = nullptr, MarkItemTold told = nullptr);

// Fills the mark list with the positive values of the split text, in order, at most 15, and tells
// told, when given, of each item that is not its whole positive number or that is dropped; false
// when an item is longer than 31 characters.
bool readMarks(const char* splitText, int* marks, MarkItemTold told = nullptr);

// The mode that keeps every service and cuts the copy into pieces.
constexpr int splittingMode = 16;

// choosePmtPids' answer for a mode that is not one of 0, 1 to 3 and 16.
constexpr int modeRefused = -1;

// Fills the empty PMT PID list from the PAT list as mode asks: a PassResult, or modeRefused. Mode 16
// needs marks, or programmeCuts.
int choosePmtPids(int mode, const int* patList, const int* marks, int* pmtList, bool programmeCuts = false);

// A run as the command line asks for it.
struct Request {
    int mode = -1;
    const char* inputPath = "";      // "-": standard input
    const char* outputNames = "";
    int analysisSeconds = 0;
    const int* marks = nullptr;
    Keeping keeping = Keeping::learned;   // what the tables name later on that is written (-f, -F)
    bool programmeCuts = false;      // cut where the first service's programme changes (-e)
    bool keyFrames = false;          // open each piece at a key frame of the first service's video (-k)
    const int* serviceIds = nullptr; // the services kept by service_id, a counted list (-n); null: by mode
    bool rewriting = false;          // the PAT, SDT and EIT rewritten to the kept services (-r; always with -n)
};

// What the output pass follows for mode, from the lists of the discovery: the PMT PID list, and the
// PAT list and the learned PMT PIDs that the lists point to; the PAT may add services in modes 0 and 16.
Following chooseFollowing(const Request& request, const int* patList, const int* pmtList, const int* learned,
                          LeftOut* leftOut);

// Opens the input once and runs the three passes over it, with the PMT PIDs chosen by the mode;
// the result is the exit status, or modeRefused for a mode that is none of them, which the PAT pass
// has found out: the caller shows the usage text.
int runPasses(const Request& request, Failure* why = nullptr, Progress* progress = nullptr,
              LeftOut* leftOut = nullptr);
