#pragma once
#include <cstddef>
#include <sys/stat.h>

// One output file of the filtered copy, written in large blocks. Every failure to write,
// including one that only shows when the last block goes out, is reported.
class Piece {
public:
    Piece() = default;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    ~Piece();   // abandons an open piece without reporting; the owner calls close

    // Creates or empties the file name, as fopen's mode "w" does, unless it is the file
    // recorded in input (the recording must never be truncated). True when it is open.
    bool create(const char* name, const struct stat& input);
    // Appends n bytes; false when they cannot be written.
    bool write(const unsigned char* bytes, std::size_t n);
    // Writes what is buffered and closes; false when that fails.
    bool close();

private:
    bool flush();

    static constexpr std::size_t blockSize = 1 << 16;
    int fd = -1;
    std::size_t fill = 0;
    unsigned char block[blockSize];
};
