/*
 * Builds transport packets in place and strings them together in memory for writing to a file. The
 * fill functions write one packet's 188 bytes at the caller's pointer. A Stream grows its buffer
 * by a packet, has it filled, mostly with the PID's next continuity count, then finishes it, which
 * at the 204-byte length adds parity or repeatable pseudo-random bytes. Calls on a Stream share
 * its buffer and counters, so their order is the order in the file.
 */
#include "tsbuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tsbuild {

namespace {

// GF(256) with x^8+x^4+x^3+x^2+1, and the RS(204,188) generator (x+a^0)(x+a^1)...(x+a^15),
// held as a table: for each feedback byte, its products with the generator's coefficients, as
// two 64-bit words, highest degree first, so that the division shifts whole words.
struct ReedSolomon {
    uint64_t high[256];
    uint64_t low[256];

    ReedSolomon()
    {
        // exp repeats after 255 entries, so the sum of two logs, at most 254 + 254 = 508, indexes
        // it without a modulo. Zero has no log, so mul tests for it.
        uint8_t exp[512], log[256] = {};
        int x = 1;
        for (int i = 0; i < 255; i++) {
            exp[i] = exp[i + 255] = static_cast<uint8_t>(x);
            log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        auto mul = [&](int a, int b) { return a && b ? exp[log[a] + log[b]] : 0; };

        // g[k] is the coefficient of x^k; g[16] = 1.
        int g[parityBytes + 1] = {1};
        for (int i = 0; i < parityBytes; i++) {
            // Multiplies g by (x + a^i) in place; k runs downwards because g[k] needs the g[k - 1]
            // of the round before. The first round gives x + 1, the second, with a^1 = 2, x^2 + 3x
            // + 2.
            for (int k = i + 1; k > 0; k--)
                g[k] = g[k - 1] ^ mul(g[k], exp[i]);
            g[0] = mul(g[0], exp[i]);
        }
        for (int f = 0; f < 256; f++) {
            high[f] = low[f] = 0;
            for (int k = 0; k < 8; k++) {
                high[f] = high[f] << 8 | mul(f, g[15 - k]);
                low[f] = low[f] << 8 | mul(f, g[7 - k]);
            }
        }
    }
};

}

void putHeader(uint8_t* p, int pid, bool unitStart, int adaptationControl, int continuity)
{
    p[0] = syncByte;
    // The 13 bits of the PID are split 5 and 8: PID 0x123 with unitStart gives 41 23.
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8 & 0x1F));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>((adaptationControl & 3) << 4 | (continuity & 0x0F));
}

// The adaptation field of length n (byte 4) whose flags are given, the rest stuffing.
static void putAdaptation(uint8_t* p, int n, uint8_t flags)
{
    p[4] = static_cast<uint8_t>(n);
    if (n > 0) {
        p[5] = flags;
        std::memset(p + 6, 0xFF, n - 1);
    }
}

void fillPacket(uint8_t* p, int pid, bool unitStart, int continuity, const uint8_t* payload, int size)
{
    if (size < 0 || size > maxPayload)
        size = size < 0 ? 0 : maxPayload;
    if (size == maxPayload) {
        putHeader(p, pid, unitStart, 1, continuity);
    } else {
        // The adaptation field pushes a short payload to the packet's end: 100 bytes give a field
        // length of 83, so the payload starts at byte 88. A payload of 183 leaves just the length
        // byte, and none at all gives control 2.
        putHeader(p, pid, unitStart, size ? 3 : 2, continuity);
        putAdaptation(p, maxPayload - 1 - size, 0x00);
    }
    if (size)
        std::memcpy(p + packetSize - size, payload, size);
}

void fillPcrPacket(uint8_t* p, int pid, bool unitStart, int continuity, uint64_t pcrBase,
                   int pcrExtension, const uint8_t* payload, int size)
{
    constexpr int pcrField = 7;   // flags and the 6 PCR bytes
    if (size < 0 || size > maxPayload - 1 - pcrField)
        size = size < 0 ? 0 : maxPayload - 1 - pcrField;
    putHeader(p, pid, unitStart, size ? 3 : 2, continuity);
    // Must come before the PCR bytes, since its stuffing overwrites their place. The size limit
    // above keeps the length at 7 or more.
    putAdaptation(p, maxPayload - 1 - size, 0x10);
    pcrBase &= 0x1FFFFFFFFull;
    // The 33-bit base fills four bytes and the top bit of the fifth; six ones and the 9-bit
    // extension follow. Base 1, extension 0 gives 00 00 00 00 FE 00.
    p[6] = static_cast<uint8_t>(pcrBase >> 25);
    p[7] = static_cast<uint8_t>(pcrBase >> 17);
    p[8] = static_cast<uint8_t>(pcrBase >> 9);
    p[9] = static_cast<uint8_t>(pcrBase >> 1);
    p[10] = static_cast<uint8_t>((pcrBase & 1) << 7 | 0x7E | (pcrExtension >> 8 & 1));
    p[11] = static_cast<uint8_t>(pcrExtension);
    if (size)
        std::memcpy(p + packetSize - size, payload, size);
}

int fillSection(uint8_t* p, int pid, int continuity, const uint8_t* section, size_t size)
{
    const int n = static_cast<int>(std::min(size, static_cast<size_t>(maxPayload - 1)));
    putHeader(p, pid, true, 1, continuity);
    p[4] = 0;
    std::memcpy(p + 5, section, n);
    std::memset(p + 5 + n, 0xFF, maxPayload - 1 - n);
    return n;
}

int fillSectionRest(uint8_t* p, int pid, int continuity, const uint8_t* rest, size_t size)
{
    const int n = static_cast<int>(std::min(size, static_cast<size_t>(maxPayload)));
    putHeader(p, pid, false, 1, continuity);
    std::memcpy(p + 4, rest, n);
    std::memset(p + 4 + n, 0xFF, maxPayload - n);
    return n;
}

void fillNullPacket(uint8_t* p)
{
    putHeader(p, pid::null, false, 1, 0);
    std::memset(p + 4, 0xFF, maxPayload);
}

void putParity(uint8_t* p)
{
    static const ReedSolomon rs;
    // Long division, a byte at a time: high and low hold the running 16-byte remainder, and the
    // table subtracts f times the generator in one step. What is left at the end is the parity.
    uint64_t high = 0, low = 0;
    for (int i = 0; i < packetSize; i++) {
        const uint8_t f = static_cast<uint8_t>(p[i] ^ high >> 56);
        high = (high << 8 | low >> 56) ^ rs.high[f];
        low = low << 8 ^ rs.low[f];
    }
    for (int k = 0; k < 8; k++) {
        p[packetSize + k] = static_cast<uint8_t>(high >> (56 - 8 * k));
        p[packetSize + 8 + k] = static_cast<uint8_t>(low >> (56 - 8 * k));
    }
}

void putRandomTail(uint8_t* p, uint64_t* state)
{
    // splitmix64: the same bytes on every platform, eight a step.
    for (int half = 0; half < 2; half++) {
        // The state lives with the caller and moves on two steps a packet, so one seed fixes the
        // tails of a whole run.
        uint64_t z = *state += 0x9E3779B97F4A7C15ull;
        z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ z >> 27) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int k = 0; k < 8; k++)
            p[packetSize + 8 * half + k] = static_cast<uint8_t>(z >> (8 * k));
    }
}

Continuity::Continuity() { std::memset(counter, 0, sizeof counter); }

int Continuity::next(int pid)
{
    // Each PID counts on its own; the value before the step is returned, and 15 is followed by 0.
    uint8_t& c = counter[pid & 0x1FFF];
    const int now = c;
    c = static_cast<uint8_t>((c + 1) & 0x0F);
    return now;
}

Stream::Stream(int packetLength) : length(packetLength == parityPacketSize ? parityPacketSize : packetSize) {}

// The pointer holds only until data grows again, so fill and finish a packet before adding
// another.
uint8_t* Stream::grow()
{
    data.resize(data.size() + length);
    return &data[data.size() - length];
}

Stream& Stream::randomTails(uint64_t seed)
{
    randomTail = true;
    tailState = seed;
    return *this;
}

void Stream::finish(uint8_t* p)
{
    if (length != parityPacketSize)
        return;
    if (randomTail)
        putRandomTail(p, &tailState);
    else
        putParity(p);
}

Stream& Stream::section(int pid, const Bytes& section)
{
    uint8_t* p = grow();
    size_t done = static_cast<size_t>(fillSection(p, pid, counters.next(pid), section.data(), section.size()));
    finish(p);
    // A 400-byte section takes three packets, with 183, 184 and 33 bytes; the pointer field costs
    // the first one a byte.
    while (done < section.size()) {
        p = grow();
        done += static_cast<size_t>(
            fillSectionRest(p, pid, counters.next(pid), section.data() + done, section.size() - done));
        finish(p);
    }
    return *this;
}

Stream& Stream::pat(int transportStreamId, const std::vector<PatEntry>& entries)
{
    return section(pid::pat, patSection(transportStreamId, entries));
}

Stream& Stream::pmt(int pmtPid, int programNumber, int pcrPid, const std::vector<Elementary>& streams,
                    const Bytes& programInfo)
{
    return section(pmtPid, pmtSection(programNumber, pcrPid, streams, programInfo));
}

Stream& Stream::tdt(const DateTime& t) { return section(pid::time, tdtSection(t)); }

Stream& Stream::tot(const DateTime& t) { return section(pid::time, totSection(t, japanTimeOffset())); }

Stream& Stream::payload(int pid, int count, uint8_t fill)
{
    uint8_t body[maxPayload];
    std::memset(body, fill, sizeof body);
    for (int i = 0; i < count; i++) {
        uint8_t* p = grow();
        fillPacket(p, pid, false, counters.next(pid), body, maxPayload);
        finish(p);
    }
    return *this;
}

Stream& Stream::null(int count)
{
    for (int i = 0; i < count; i++) {
        uint8_t* p = grow();
        fillNullPacket(p);
        finish(p);
    }
    return *this;
}

// The copy keeps its own continuity count and leaves counters alone, so later packets on that PID
// do not follow on from it.
Stream& Stream::packet(const uint8_t* p188)
{
    uint8_t* p = grow();
    std::memcpy(p, p188, packetSize);
    finish(p);
    return *this;
}

// Nothing is padded or finished here: an odd number of bytes shifts the packets after it off the
// packet grid.
Stream& Stream::raw(const Bytes& bytes)
{
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
}

bool Stream::write(const std::string& path) const { return writeFile(path, data); }

bool writeFile(const std::string& path, const Bytes& data, bool append)
{
    FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f)
        return false;
    // An empty vector's data() may be null, which fwrite must not be given.
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that it runs even after a failed write; its result counts because
    // buffered bytes may be written only then.
    return (std::fclose(f) == 0) && written;
}

Bytes readFile(const std::string& path)
{
    Bytes data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        data.insert(data.end(), block, block + n);
    std::fclose(f);
    return data;
}

}
