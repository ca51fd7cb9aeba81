#pragma once
#include "failure.h"
#include "progress.h"

// Writes the usage text to standard output.
void usage();

// Reads the command line and runs; the result is the exit status. It prints nothing but the usage
// text: why a run failed goes into why, and a progress line to standard error through progress,
// when they are given.
int pidsift(int argc, char** argv, Failure* why = nullptr, Progress* progress = nullptr);

// Fills the mark list with the positive values of the split text, in order, at most 15; false
// when an item is longer than 31 characters.
bool readMarks(const char* splitText, int* marks);

// choosePmtPids' answer for a mode that is not one of 0, 1 to 3 and 16.
constexpr int modeRefused = -1;

// Fills the empty PMT PID list from the PAT list as mode asks: a PassResult, or modeRefused.
int choosePmtPids(int mode, const int* patList, const int* marks, int* pmtList);

// Opens the input ("-": standard input) once and runs the three passes over it, with the PMT
// PIDs chosen by mode; the result is the exit status.
int runPasses(int mode, const char* inputPath, const char* outputNames, int analysisSeconds,
              const int* marks, Failure* why = nullptr, Progress* progress = nullptr);
