// The packet reader over arbitrary bytes, packet for packet against a plain model of its framing.
// The reader reads the file in large blocks, past the end of any small input: an input may stand for a
// longer recording (see recordingOf).
#include "harness.h"
#include "slicer.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// What the reader must deliver next when its search begins at position from.
struct Framed {
    int result;
    std::size_t offset;
    int length;
};

// A 0x47 is a packet's sync byte when 188 bytes on stands another or the end of the file, else when
// a sync byte stands 204 bytes on; the file ending within the first 188 bytes cuts the packet off.
// After a 204-byte packet (last), a sync byte or the end of the file 204 bytes on is tried first; before
// the first (last 0), sync bytes at both 188 and 204 make 204 when 408 bytes on stands one and 376 none.
Framed frame(const uint8_t* data, std::size_t size, std::size_t from, int last)
{
    for (std::size_t i = from; i < size; i++) {
        const void* sync = std::memchr(data + i, syncByte, size - i);
        if (sync == nullptr)
            break;
        i = static_cast<std::size_t>(static_cast<const uint8_t*>(sync) - data);
        if (i + shortPacket > size)
            return {SlicerResult::cutOff, i, 0};
        const bool confirms204 = i + longPacket == size || (i + longPacket < size && data[i + longPacket] == syncByte);
        if (last == longPacket && confirms204)
            return {SlicerResult::packet, i, longPacket};
        const auto syncAt = [&](std::size_t k) { return i + k < size && data[i + k] == syncByte; };
        if (last == 0 && syncAt(shortPacket) && syncAt(longPacket) && syncAt(2 * longPacket) &&
            !syncAt(2 * shortPacket))
            return {SlicerResult::packet, i, longPacket};
        if (i + shortPacket == size || data[i + shortPacket] == syncByte)
            return {SlicerResult::packet, i, shortPacket};
        if (i + longPacket < size && data[i + longPacket] == syncByte)
            return {SlicerResult::packet, i, longPacket};
    }
    return {SlicerResult::end, size, 0};
}

// Takes lent bytes back at once: the lender is checked only for what it lends.
struct Borrowing : Borrower {
    void giveBack() override {}
};

std::string work, recording;

void removeWork()
{
    unlink(recording.c_str());
    rmdir(work.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    work = privateDir("slicer-fuzz");
    recording = work + "/in.ts";
    std::atexit(removeWork);
    // Every input in the caller's thread: a thread an input would grow the sanitizers' records
    // of threads without end (the stress run reads ahead in threads, a process a run).
    ReadAhead::threads = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t inputSize)
{
    const std::vector<uint8_t> file = recordingOf(input, inputSize, 3 * Slicer::block + 4096);
    const uint8_t* data = file.data();
    const std::size_t size = file.size();
    // The bytes become a file, opened by path as the reader opens any recording.
    check(writeFile(recording.c_str(), data, size), "the recording is written");
    // One reader copies each packet, the other lends it: both frame alike.
    Slicer slicer, lender;
    Borrowing borrowing;
    check(slicer.open(recording.c_str()) == 0 && lender.open(recording.c_str()) == 0, "the recording opens");
    packData packet;
    std::size_t from = 0;
    int last = 0;
    for (;;) {
        const Framed want = frame(data, size, from, last);
        const int result = slicer.nextPacket(&packet);
        check(result == want.result, "nextPacket's result");
        const unsigned char* lent = nullptr;
        int lentLength = 0;
        check(lender.nextPacketBytes(&lent, &lentLength, &borrowing) == result, "nextPacketBytes's result");
        if (result != SlicerResult::packet) {
            // The end stays the end.
            check(slicer.nextPacket(&packet) == result && slicer.nextPacket(&packet) == result,
                  "the same result after the end");
            break;
        }
        check(packet.length == want.length, "packet length");
        check(packet.offset == static_cast<double>(want.offset), "packet offset");
        check(std::memcmp(packet.bytes, data + want.offset, want.length) == 0, "packet bytes");
        check(lentLength == want.length && std::memcmp(lent, data + want.offset, want.length) == 0, "lent bytes");
        for (int k = want.length; k < longPacket; k++) {
            const std::size_t at = want.offset + k;
            check(packet.bytes[k] == (at < size ? data[at] : 0xFF), "the bytes behind a 188-byte packet");
        }
        from = want.offset + want.length;
        last = want.length;
    }
    slicer.close();
    lender.close();
    return 0;
}
