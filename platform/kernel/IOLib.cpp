#include <IOKit/IOLib.h>

#include <stdarg.h>
#include <stdio.h>

// The kernel log of the stand-in is standard output, flushed at once so that lines keep their order.
void IOLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}
