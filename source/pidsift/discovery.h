#pragma once
#include "input.h"

struct StartServices;

// The discovery passes read the input's first stretch, ten PAT packets per analysis second plus
// one, from its start; what they read of a stream is kept for the passes after.

// Fills the PAT list with the PIDs that the PAT packets name, each packet that starts a PAT section at
// byte 5 walked as one, in order of first appearance; then what the whole PAT sections gathered from
// the packets name that the list does not hold yet (the network PID too). A packet flagged with
// transport_error_indicator names nothing. *patFound, when given, says whether it read a packet on
// PID 0 at all.
// A PassResult: done, inputNotOpenable (also: not readable to the stretch's end) or entryRefused.
// services, when given, gets the services those sections name (StartServices).
int PATanalysis(int* patList, Input& input, int analysisSeconds, bool* patFound = nullptr,
                StartServices* services = nullptr);

// Fills the keep list with the PIDs that the packets on the PMT PID list name, each unflagged packet
// that starts a PMT section at byte 5 walked as one; then the PMT PIDs; then what the whole PMT
// sections gathered from those packets name that the list does not hold yet. The null PID is never kept. The PMT PIDs that it
// read a packet of go into learned, when given.
// A PassResult: done, pmtListEmpty, inputNotOpenable (also: not readable) or entryRefused.
int PMTanalysis(const int* pmtList, int* keepList, Input& input, int analysisSeconds, int* learned = nullptr);
