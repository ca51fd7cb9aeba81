#pragma once
#include <cstdio>
#include <cstdlib>

// Stops the fuzzer on a broken promise: libFuzzer keeps the input that broke it.
inline void check(bool held, const char* promise)
{
    if (!held) {
        std::fprintf(stderr, "Fuzz check failed: %s\n", promise);
        std::abort();
    }
}
