#pragma once

// Copies the input's packets below PID 0x100 and those on the keep list into the files named by
// the output-name list, cut at the marks (piece lengths in seconds of broadcast time).
// A PassResult: done, inputNotOpenable, outputNotCreatable or writeFailed.
int PMToutput(const int* keepList, const char* inputPath, const char* outputNames, const int* marks);
