#pragma once
#include "input.h"
#include "packet.h"
#include "readahead.h"

#include <cstdint>

// One framed packet, as the reader delivers it.
struct packData {
    // From the sync byte on. After a 188-byte packet, positions 188 to 203 hold the 16 bytes of
    // the file that follow it, 0xFF past the end of the file.
    unsigned char bytes[longPacket];
    int32_t length;   // 188 or 204
    double offset;    // file position of the sync byte (exact up to 2^53)
};

// Holder of bytes the reader lent (see Slicer::nextPacketBytes): told to be done with them
// before the reader overwrites its buffer.
class Borrower {
public:
    virtual void giveBack() = 0;
protected:
    ~Borrower() = default;
};

// Results of nextPacket.
namespace SlicerResult {
enum : int {
    packet = 0,    // a packet was delivered
    end = 1,       // the file ended while searching for a sync byte
    cutOff = 2,    // the file ended within 188 bytes of a sync byte
};
}

// Packet reader: frames 188- and 204-byte packets on the sync byte by the framing rule
// (packetLengthAt: each confirmed by the sync byte, or the end of the file, that follows it; after a
// 204-byte packet 204 goes first), and skips whatever holds no confirmed one.
// It reads the input in large blocks, ahead of the framing (see ReadAhead); a read error ends the
// packets as the end does, and failed() tells them apart.
class Slicer {
public:
    // Size of the reader's view of the file: a candidate and the bytes that confirm it.
    static constexpr int window = 512;
    // Bytes asked of each read of the file.
    static constexpr int block = ReadAhead::blockSize;

    Slicer();
    ~Slicer();   // does not close: the owner calls close

    // 0, or 1 when path cannot be opened for reading or is a directory; the reader then
    // reads as an empty file.
    int open(const char* path);
    // Reads input from its start, as open(path) does; with keep, a stream's bytes are kept for
    // later readers. 1 when its start cannot be reached again.
    int open(Input& input, bool keep);
    // Frames the next packet into data: a SlicerResult. On 1 or 2 data is left as it was.
    // After 1 every further call gives 1.
    int nextPacket(packData* data);
    // Frames the next packet as nextPacket does, but lends its length bytes instead of copying
    // them: they stay where they are until the reader next reads, and it first calls the
    // borrower's giveBack. So a writer can gather many packets and write them straight from here.
    int nextPacketBytes(const unsigned char** bytes, int* length, Borrower* borrower);
    // Stops reading and closes a file that open(path) opened: the system's result (-1 when
    // nothing was open, 0 for an input of the caller's). nextPacket then gives 1.
    int close();
    // Whether the packets ended because the input could not be read (its error() tells why).
    bool failed() const { return readFailed; }
    // Bytes read from the input's start so far.
    int64_t bytesRead() const { return end; }
    // Slides the window on by n positions (0 to 512), and the next search with it. 1 for n
    // outside 0 to 512 (nothing is done), 2 when the positions it brought in reach past the
    // end of the file, 0 otherwise.
    int readBuffer(int n);

private:
    // Reads on until the file position before `to` is buffered or the file has ended,
    // keeping the buffered bytes from position `from` on.
    void fetch(int64_t from, int64_t to);
    // Finds the next packet: its file position and length, left in the buffer.
    int frame(int64_t* at, int* length);
    // frame's usual case, kept small enough to inline: the next search begins on a sync byte
    // whose packet and confirming sync byte are buffered. False when the full search must decide.
    bool frameBuffered(int64_t* at, int* length);
    // The full search.
    int search(int64_t* at, int* length);
    // Ends a search begun in the window that starts at position start, which met the end of
    // the file at position at: result 1 from now on.
    int finish(int64_t start, int64_t at);

    Borrower* borrower = nullptr; // holds lent bytes, or null
    Input own;              // the input that open(path) opened
    Input* input = nullptr; // the input being read, or null
    bool readFailed = false;
    int64_t count = 0;      // positions brought into the window since open: it ends there
    // Window slot where the next search begins: the last packet's length, the length tried first
    // (across skipped data, since the search leaves it be); 0 before the first packet, and after
    // a packet cut off, when none can follow.
    int cursor = 0;
    bool ended = false;     // a search met the end of the file: nothing follows
    bool eof = false;       // the file has no bytes past `end`
    int64_t end = 0;        // file position after the last byte read
    int64_t base = -window; // file position of buf[0]
    // A window's worth of bytes kept from the last block, then the block just read: the room
    // before a block of the read-ahead, and the block.
    unsigned char* buf = nullptr;
    ReadAhead ahead;
    static_assert(window <= ReadAhead::room, "the kept bytes go in the room before a block");
    static_assert(firstPacketSpan <= window, "a search keeps less than a window of its candidate's bytes");
};

inline bool Slicer::frameBuffered(int64_t* packetAt, int* packetLength) {
    const int64_t at = count - window + cursor;
    // No packet delivered yet (the cursor 0, also when the window was slid), or none buffered.
    if (ended || cursor == 0 || at < 0 || at + longPacket >= end)
        return false;
    // The last packet's length first, then the other: one test a packet while the length holds.
    const int length = packetLengthAt(buf + (at - base), end - at, cursor);
    if (length == 0)
        return false;
    count = at + window;
    cursor = length;
    *packetAt = at;
    *packetLength = length;
    return true;
}

inline int Slicer::frame(int64_t* at, int* length) {
    return frameBuffered(at, length) ? SlicerResult::packet : search(at, length);
}

inline int Slicer::nextPacketBytes(const unsigned char** bytes, int* length, Borrower* holder) {
    borrower = holder;
    int64_t at;
    const int result = frame(&at, length);
    if (result == SlicerResult::packet)
        *bytes = buf + (at - base);
    return result;
}
