#pragma once

// Results of the passes; the first non-zero one is pidsift's exit status.
namespace PassResult {
enum : int {
    done = 0,
    inputNotOpenable = 1,
    inputNotReadable = 1,   // a read failed before the input's end
    outputNotCreatable = 2,
    entryRefused = 2,       // a PAT entry or PMT element could not be read
    pmtListEmpty = 3,
    writeFailed = 3,
    noPat = 4,              // the PAT pass found no PID: no PAT packet, or none that could be believed
    noHDService = 5,        // modes 1 to 3 found no service to keep
    noListedService = 5,    // -n: none of the services is in the analysed start
    optionsClash = 2,       // options that do not go together
    noSplitMarks = 6,       // mode 16 without a positive -c value or -e
};
}
