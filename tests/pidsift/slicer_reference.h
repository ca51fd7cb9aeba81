#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "slicer.h"

using Bytes = std::vector<unsigned char>;

// A packet of length bytes: the sync byte, then a body that never holds one (bytes below 0x40
// that depend on seed), so that only the bytes a test places there confirm a candidate.
inline Bytes packet(int length, int seed = 0) {
    Bytes bytes(static_cast<size_t>(length));
    bytes[0] = syncByte;
    for (int k = 1; k < length; ++k)
        bytes[static_cast<size_t>(k)] = static_cast<unsigned char>((seed * 7 + k) & 0x3F);
    return bytes;
}

// n bytes of data that holds no sync byte.
inline Bytes junk(size_t n) {
    Bytes bytes(n);
    for (size_t k = 0; k < n; ++k)
        bytes[k] = static_cast<unsigned char>(0x80 + k % 0x40);
    return bytes;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes repeat(const Bytes& part, int times) {
    Bytes all;
    for (int k = 0; k < times; ++k)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Writes bytes, then more, as the file at path: true when all of them were written.
inline bool writeFile(const std::string& path, const Bytes& bytes, const Bytes& more = {}) {
    // A new file rather than a truncated one: some file systems flush a rewritten file on close.
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                 ::write(fd, more.data(), more.size()) == static_cast<ssize_t>(more.size());
    return ::close(fd) == 0 && whole;
}

// Writes bytes, then more, as the file at path and opens the reader on it: true when both worked.
inline bool openOn(Slicer& slicer, const std::string& path, const Bytes& bytes, const Bytes& more = {}) {
    return writeFile(path, bytes, more) && slicer.open(path.c_str()) == 0;
}

// The packet reader framed one character at a time through a 512-slot window, step by step as
// its framing rules are written; the fast reader must deliver exactly what this one does.
// It reads from memory, with getc's results: a byte, or -1 at and after the end.
class ReferenceSlicer {
public:
    void open(const std::vector<unsigned char>& file) {
        source = &file;
        next = 0;
        count = 0;
        cursor = 0;
        fillEnd = 0;
        last = 0;
    }

    int readBuffer(int n) {
        if (n > size)
            return 1;
        std::memmove(slot, slot + n, sizeof(int32_t) * static_cast<size_t>(size - n));
        int result = 0;
        for (int k = size - n; k < size; ++k) {
            slot[k] = get();
            count += 1;
            if (slot[k] == -1 && result == 0) {
                fillEnd = k;
                result = 2;
            }
        }
        if (result == 0)
            fillEnd = size;
        return result;
    }

    int nextPacket(packData* data) {
        if (count == 0)
            readBuffer(size);
        int i = cursor;
        for (;;) {
            while (slot[i] != syncByte) {
                if (slot[i] == -1)
                    return 1;
                ++i;
                if (i > fillEnd || i == size) {
                    readBuffer(size);
                    i = 0;
                }
            }
            readBuffer(i);
            data->offset = count - size;
            cursor = 0;
            for (int k = 0; k < longPacket; ++k) {
                if (k < shortPacket && slot[k] == -1)
                    return 2;
                data->bytes[k] = static_cast<unsigned char>(slot[k]);
            }
            // After a 204-byte packet, 204 goes first, confirmed also by the file ending exactly there.
            const bool endsAt204 = slot[longPacket] == -1 && slot[longPacket - 1] != -1;
            if (last == longPacket && (slot[longPacket] == syncByte || endsAt204)) {
                data->length = cursor = last = longPacket;
                return 0;
            }
            // The first packet, with a sync byte at both 188 and 204: 204 when the next packet's sync byte
            // stands at 408 and none at 376.
            if (last == 0 && slot[shortPacket] == syncByte && slot[longPacket] == syncByte &&
                slot[2 * longPacket] == syncByte && slot[2 * shortPacket] != syncByte) {
                data->length = cursor = last = longPacket;
                return 0;
            }
            if (slot[shortPacket] == syncByte || slot[shortPacket] == -1) {
                data->length = cursor = last = shortPacket;
                return 0;
            }
            if (slot[longPacket] == syncByte) {
                data->length = cursor = last = longPacket;
                return 0;
            }
            i = 1;
        }
    }

private:
    static constexpr int size = 512;

    int32_t get() { return next < source->size() ? (*source)[next++] : -1; }

    const std::vector<unsigned char>* source = nullptr;
    size_t next = 0;
    double count = 0;
    int32_t slot[size] = {};
    int cursor = 0;
    int fillEnd = 0;
    int last = 0;   // length of the last packet delivered; 0 before the first
};
