#pragma once
#include "packet.h"

#include <cstdint>
#include <sys/stat.h>

// What makes a file a recording that no program may write over: the input it reads, under any name,
// or any file that holds transport-stream packets.

// Whether two files are one: the same device and inode, whatever names led to them (a second path, a
// symbolic or a hard link).
inline bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The bytes of a file's start that holdsPackets reads: enough for junk before the packets, and three of them.
constexpr int64_t recordingHeadSize = 16 * 1024;

// Whether the first size bytes of a file (all of it when whole) show transport-stream packets: a sync byte
// that packetLengthAt frames as a packet, with the packet after it framed too, or the file ending there.
// Text that holds a few 0x47 bytes ("G") is not taken for one.
inline bool holdsPackets(const unsigned char* head, int64_t size, bool whole)
{
    for (int64_t at = 0; at < size; at++) {
        const int length = packetLengthAt(head + at, size - at, 0);
        if (!length)
            continue;
        const int64_t next = at + length;
        if (next == size ? whole : packetLengthAt(head + next, size - next, length) != 0)
            return true;
    }
    return false;
}
