#pragma once
#include "report.h"

#include <cstdio>

namespace tsinfo {

// Prints the report of a file named name on out as one line of JSON, in UTF-8, for scripts: its figures as
// numbers, its names as text, what is not known as null.
void printJson(FILE* out, const char* name, const Report& report);

}
