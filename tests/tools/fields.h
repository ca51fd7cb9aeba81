#pragma once
#include <cstdint>

// A 16-bit field, big-endian as every field of the stream.
inline int field16(const uint8_t* p) { return p[0] << 8 | p[1]; }
