#pragma once
#include "report.h"

#include <cstdio>

namespace tsinfo {

// Prints the picture of the recording named name on out, as an SVG document: each service's rate on the
// broadcast clock, each burst of lost or damaged packets as a red mark (class "drop") and each change of
// a service's present event as a line (class "programme"), each with a tooltip that says what it was.
void printSvg(FILE* out, const char* name, const Report& report);

}
