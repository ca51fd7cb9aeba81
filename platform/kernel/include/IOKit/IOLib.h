#pragma once

// Kernel logging.

#include <IOKit/IOTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes a printf-style message to the kernel log.
void IOLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
