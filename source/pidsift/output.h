#pragma once
#include "failure.h"
#include "follow.h"
#include "input.h"
#include "progress.h"

// Copies the input's packets below PID 0x100 and those on the keep list, from its start, into the
// files named by the output-name list, cut at the marks (piece lengths in seconds of broadcast
// time). It follows the tables as following tells: what they name is kept, or listed as left out.
// Each piece is complete on disk once its cut is reached, and what is held is written out before
// the input is waited for, so a live stream leaves no piece stale.
// A PassResult: done, inputNotOpenable (also: not readable to its end), outputNotCreatable or
// writeFailed; why the output failed goes into why, and the reading's progress to progress, when given.
int PMToutput(const int* keepList, Input& input, const char* outputNames, const int* marks,
              const Following& following = {}, Failure* why = nullptr, Progress* progress = nullptr);
