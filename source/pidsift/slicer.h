#pragma once
#include <cstdint>

// Transport-stream packets: 188 bytes, or 204 (188 followed by 16 more).
constexpr int shortPacket = 188;
constexpr int longPacket = 204;
constexpr unsigned char syncByte = 0x47;

// One framed packet, as the reader delivers it.
struct packData {
    // From the sync byte on. After a 188-byte packet, positions 188 to 203 hold the 16 bytes of
    // the file that follow it, 0xFF past the end of the file.
    unsigned char bytes[longPacket];
    int32_t length;   // 188 or 204
    double offset;    // file position of the sync byte (exact up to 2^53)
};

// Packet reader: frames 188- and 204-byte packets on the sync byte, each confirmed by the
// sync byte (or the end of the file) that follows it, and skips whatever holds no confirmed one.
// Results of nextPacket.
namespace SlicerResult {
enum : int {
    packet = 0,    // a packet was delivered
    end = 1,       // the file ended while searching for a sync byte
    cutOff = 2,    // the file ended within 188 bytes of a sync byte
};
}

class Slicer {
public:
    // Size of the reader's view of the file: a candidate and the bytes that confirm it.
    static constexpr int window = 512;

    Slicer();
    ~Slicer();   // does not close: the owner calls close

    // 0, or 1 when path cannot be opened for reading.
    int open(const char* path);
    // Frames the next packet into data: a SlicerResult.
    int nextPacket(packData* data);
    // Closes the file; the result of the system's close.
    int close();
    // Slides the window on by n positions (0 to 512). 1 for n above 512, 2 when the positions
    // it brought in reach past the end of the file, 0 otherwise.
    int readBuffer(int n);

private:
    int fd;   // the open file, or -1
};
