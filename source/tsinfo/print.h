#pragma once
#include "report.h"

#include <cstdio>

namespace tsinfo {

// Prints the report of a file named name on out: a table, or three lines (summary, PIDs, the drop check)
// when brief, and a fourth for the present events when there are any.
void print(FILE* out, const char* name, const Report& report, bool brief);

}
