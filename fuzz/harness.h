#pragma once
// What the fuzz targets share: their checks, a private directory, the command line and the recording
// that an input stands for, and whole-file writes and comparisons.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// Stops the fuzzer on a broken promise: libFuzzer keeps the input that broke it.
inline void check(bool held, const char* promise)
{
    if (!held) {
        std::fprintf(stderr, "Fuzz check failed: %s\n", promise);
        std::abort();
    }
}

// A new directory of the caller's own, in memory where the system offers it (a run writes and removes
// files at every input), else under /tmp.
inline std::string privateDir(const std::string& name)
{
    for (const char* parent : {"/dev/shm/", "/tmp/"}) {
        std::string dir = parent + name + "-XXXXXX";
        if (mkdtemp(&dir[0]) != nullptr)
            return dir;
    }
    check(false, "a private directory");
    return std::string();
}

// An input read as a command line, one word a line, up to the first NUL byte, and the bytes after it.
struct Command {
    std::vector<std::string> words;   // the program's name first
    const uint8_t* rest;
    std::size_t restSize;

    Command(const char* program, std::size_t maxWords, const uint8_t* data, std::size_t size) : words{program}
    {
        const void* nul = std::memchr(data, 0, size);
        const std::size_t argsSize = nul != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - data) : size;
        const std::string args(reinterpret_cast<const char*>(data), argsSize);
        for (std::size_t from = 0; argsSize > 0 && from <= argsSize && words.size() <= maxWords;) {
            const std::size_t end = std::min(args.find('\n', from), argsSize);
            words.push_back(args.substr(from, end - from));
            from = end + 1;
        }
        rest = nul != nullptr ? data + argsSize + 1 : data + size;
        restSize = static_cast<std::size_t>(data + size - rest);
    }

    // The words as an argument vector, valid while the words are not changed.
    std::vector<char*> argv()
    {
        std::vector<char*> vector;
        for (std::string& word : words)
            vector.push_back(&word[0]);
        vector.push_back(nullptr);
        return vector;
    }
};

// The recording that the bytes of an input stand for: themselves, or, when they begin with 'T' and a
// 24-bit length (low byte first), the bytes after that repeated to the length, at most limit. So a
// small input reaches past the ends of the large blocks that the tools read and write.
inline std::vector<uint8_t> recordingOf(const uint8_t* data, std::size_t size, std::size_t limit)
{
    if (size < 5 || data[0] != 'T')
        return std::vector<uint8_t>(data, data + size);
    const std::size_t length = std::min<std::size_t>(data[1] | data[2] << 8 | data[3] << 16, limit);
    if (length == 0)
        return std::vector<uint8_t>();
    std::vector<uint8_t> tiled(length);
    // Whole copies of what is there so far, so the loop runs a few times and not once a byte.
    std::memcpy(tiled.data(), data + 4, std::min(size - 4, length));
    for (std::size_t done = size - 4; done < length; done *= 2)
        std::memcpy(tiled.data() + done, tiled.data(), std::min(done, length - done));
    return tiled;
}

// Writes size bytes of data into a new or emptied file path; false on any failure.
inline bool writeFile(const char* path, const uint8_t* data, std::size_t size)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
    return close(fd) == 0 && written;
}

// Whether the file path exists and holds exactly size bytes of data.
inline bool holds(const char* path, const uint8_t* data, std::size_t size)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    uint8_t block[4096];
    std::size_t at = 0;
    ssize_t n;
    bool same = true;
    while (same && (n = read(fd, block, sizeof block)) > 0) {
        const std::size_t got = static_cast<std::size_t>(n);
        same = at + got <= size && std::memcmp(block, data + at, got) == 0;
        at += got;
    }
    close(fd);
    return same && at == size;
}
