#pragma once

// The discovery passes read the input's first stretch: ten PAT packets per analysis second, plus one.

// Fills the PAT list with every PID that a PAT entry names, in order of first appearance.
// A PassResult: done, inputNotOpenable or entryRefused.
int PATanalysis(int* patList, const char* inputPath, int analysisSeconds);

// Fills the keep list with the PIDs that the PMT sections on the PMT PID list name, then the PMT PIDs.
// A PassResult: done, pmtListEmpty, inputNotOpenable or entryRefused.
int PMTanalysis(const int* pmtList, int* keepList, const char* inputPath, int analysisSeconds);
