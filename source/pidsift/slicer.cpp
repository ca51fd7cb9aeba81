#include "slicer.h"

#include <algorithm>
#include <cstring>

// The blocks are left unset: no byte of them is read before a read has written it.
Slicer::Slicer() {}

Slicer::~Slicer() {}

int Slicer::open(const char* path) {
    if (!own.open(path)) {
        close();
        return 1;
    }
    return open(own, false);
}

int Slicer::open(Input& from, bool keep) {
    borrower = nullptr;
    count = 0;
    cursor = 0;
    end = 0;
    base = -window;
    readFailed = false;
    ahead.stop();
    buf = nullptr;
    input = from.rewind(keep) ? &from : nullptr;
    if (input)
        ahead.start(input);
    // A reader without an input reads as an empty one.
    eof = ended = input == nullptr;
    return input ? 0 : 1;
}

int Slicer::close() {
    ahead.stop();
    const int result = input == &own || input == nullptr ? own.close() : 0;
    input = nullptr;
    eof = ended = true;
    return result;
}

void Slicer::fetch(int64_t from, int64_t to) {
    while (!eof && end < to) {
        if (borrower)
            borrower->giveBack();
        // What is kept is shorter than a window: it goes in the room before the next block.
        const int64_t kept = from < end ? end - from : 0;
        unsigned char carried[window];
        if (kept > 0)
            std::memcpy(carried, buf + (end - kept - base), static_cast<size_t>(kept));
        unsigned char* block;
        const ssize_t got = ahead.next(&block);
        buf = block - window;
        base = end - window;
        if (kept > 0)
            std::memcpy(block - kept, carried, static_cast<size_t>(kept));
        if (got > 0) {
            end += got;
        } else {
            eof = true;
            readFailed = input->error() != 0;
        }
    }
}

int Slicer::readBuffer(int n) {
    if (n < 0 || n > window)
        return 1;
    if (n == 0)
        return 0;
    count += n;
    if (!ended)
        fetch(std::max<int64_t>(count - window + cursor, 0), count);
    return count > end ? 2 : 0;
}

int Slicer::finish(int64_t start, int64_t at) {
    // The window moves on a whole window at a time while it searches.
    count = start + (at - start) / window * window + window;
    ended = true;
    return SlicerResult::end;
}

int Slicer::search(int64_t* packetAt, int* packetLength) {
    if (ended)
        return SlicerResult::end;
    if (count == 0)
        count = window;
    int64_t start = count - window;
    // Positions before the file's start hold no sync byte.
    int64_t at = std::max<int64_t>(start + cursor, 0);
    // The bytes a candidate's framing reads: more for the first packet, which no length settles yet.
    const int span = cursor == 0 ? firstPacketSpan : longPacket + 1;
    for (;;) {
        if (!eof && at + span > end)
            fetch(at, at + span);
        if (at >= end)
            return finish(start, at);
        const unsigned char* p = buf + (at - base);
        if (*p != syncByte) {
            const void* sync = std::memchr(p, syncByte, static_cast<size_t>(end - at));
            at = sync ? base + (static_cast<const unsigned char*>(sync) - buf) : end;
            continue;
        }
        // A candidate: the block holds its span, or all that is left of the file.
        const int64_t left = end - at;
        if (left < shortPacket) {
            count = at + window;
            cursor = 0;
            return SlicerResult::cutOff;
        }
        const int length = packetLengthAt(p, left, cursor);
        if (length == 0) {
            start = at++;
            continue;
        }
        count = at + window;
        cursor = length;
        *packetAt = at;
        *packetLength = length;
        return SlicerResult::packet;
    }
}

int Slicer::nextPacket(packData* data) {
    int64_t at;
    int length;
    const int result = frame(&at, &length);
    if (result != SlicerResult::packet)
        return result;
    const unsigned char* p = buf + (at - base);
    const int64_t left = end - at;
    if (left >= longPacket) {
        std::memcpy(data->bytes, p, longPacket);
    } else {
        std::memcpy(data->bytes, p, static_cast<size_t>(left));
        std::memset(data->bytes + left, 0xFF, static_cast<size_t>(longPacket - left));
    }
    data->length = length;
    data->offset = static_cast<double>(at);
    return SlicerResult::packet;
}
