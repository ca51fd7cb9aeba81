#pragma once

// Writes the usage text to standard output.
void usage();

// Reads the command line and runs; the result is the exit status.
int pidsift(int argc, char** argv);

// The three passes with the PMT PIDs chosen by mode; the result is the exit status.
int runPasses(int mode, const char* inputPath, const char* outputNames, int analysisSeconds,
              const int* marks);
