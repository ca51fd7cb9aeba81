#pragma once
#include "input.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstring>

// A sparse file's leading hole, given to the reader as the zeros read(2) would give, without the
// kernel filling gigabytes of page cache with them (seconds in a fresh virtual machine); the file
// position moves as a read's would, and bytes past the hole are read for real.
class SkimmedHole {
public:
    // From now on reads of any regular file give zeros below offset end.
    explicit SkimmedHole(off_t end) : saved(Input::readFile)
    {
        holeEnd = end;
        Input::readFile = skim;
    }
    ~SkimmedHole() { Input::readFile = saved; }
    SkimmedHole(const SkimmedHole&) = delete;
    SkimmedHole& operator=(const SkimmedHole&) = delete;

private:
    static ssize_t skim(int fd, void* bytes, size_t n)
    {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0 || at >= holeEnd)
            return read(fd, bytes, n);
        const size_t zeros = static_cast<size_t>(holeEnd - at) < n ? static_cast<size_t>(holeEnd - at) : n;
        if (lseek(fd, static_cast<off_t>(zeros), SEEK_CUR) < 0)
            return -1;
        std::memset(bytes, 0, zeros);
        return static_cast<ssize_t>(zeros);
    }

    // Set before a run starts its reading thread, and left alone while it reads.
    static inline off_t holeEnd = 0;
    ssize_t (*saved)(int, void*, size_t);
};
