/*
 * Rebuilds table sections from the packets of each PID and hands those that pass their checks to
 * the sink. push judges a packet by its continuity counter, finds its payload and splits it at the
 * pointer_field; fill copies the bytes into the PID's room in the store until the section's own
 * length is reached. Both work on gathered, the bytes held for each PID, where 0 means that no
 * section is in progress. A PID's packets must come in stream order, since a gap discards what was
 * gathered.
 */
#include "section.h"

#include <cstring>

namespace {

constexpr int minCountedLength = 9;   // the long header's five bytes and the CRC_32
constexpr unsigned char stuffing = 0xFF;

// The CRC register's change for each value of its top byte, worked out at compile time so that
// crc32 takes a byte per step. For entry[1], seven shifts bring the bit to the top and the eighth
// leaves 0x04C11DB7.
struct CrcTable {
    uint32_t entry[256];
    constexpr CrcTable() : entry()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i << 24;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            entry[i] = c;
        }
    }
};
constexpr CrcTable crcTable;

int limitOf(int pid) { return pid == eitPid ? maxEitSectionLength : maxSectionLength; }

bool counts(const unsigned char* s, int size)
{
    // The length is tested first: only from 12 bytes on are s[5] and a CRC_32 sure to be the
    // section's own.
    return size - sectionHeaderSize >= minCountedLength && (s[1] & 0x80) && (s[5] & 0x01) && crc32(s, size) == 0;
}

} // namespace

uint32_t crc32(const unsigned char* bytes, int size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; i++)
        crc = (crc << 8) ^ crcTable.entry[(crc >> 24) ^ bytes[i]];
    return crc;
}

// A TOT's byte 5 is part of its time, not a current_next_indicator; a TDT has no CRC_32.
bool timeSectionCounts(const unsigned char* section, int size)
{
    if (section[0] == tdtTableId)
        return size - sectionHeaderSize == tdtLength;
    return size - sectionHeaderSize >= minCountedLength && crc32(section, size) == 0;
}

void SectionGatherer::reset()
{
    std::memset(gathered, 0, sizeof gathered);
    std::memset(counters, 0, sizeof counters);
}

SectionGatherer::Fill SectionGatherer::fill(int pid, const unsigned char** at, const unsigned char* end)
{
    // A section in progress is held whole, so that its CRC_32 is checked before anything of it is used.
    unsigned char* section = pid == eitPid ? store.eitSection : store.section[pid];
    int have = gathered[pid];
    while (have < sectionHeaderSize && *at < end)
        section[have++] = *(*at)++;
    // Kept before the return, so that a header split between two packets goes on where it stopped.
    gathered[pid] = static_cast<uint16_t>(have);
    if (have < sectionHeaderSize)
        return Fill::partial;
    const int length = sectionLengthOf(section);
    // Twelve bits can say 4095, more than the room in the store: this test keeps the memcpy below
    // within it.
    if (length > limitOf(pid)) {
        gathered[pid] = 0;
        return Fill::dropped;
    }
    const int size = sectionHeaderSize + length;
    const int wanted = size - have;
    const int n = end - *at < wanted ? static_cast<int>(end - *at) : wanted;
    std::memcpy(section + have, *at, static_cast<size_t>(n));
    *at += n;
    if (n < wanted) {
        gathered[pid] = static_cast<uint16_t>(have + n);
        return Fill::partial;
    }
    gathered[pid] = 0;
    const bool timeSection = pid == timeSectionPid && (section[0] == tdtTableId || section[0] == totTableId);
    if (timeSection ? timeSectionCounts(section, size) : counts(section, size))
        sink.take(pid, section, size);
    return Fill::complete;
}

void SectionGatherer::push(const unsigned char* packet)
{
    const int pid = packetPid(packet);
    switch (counterStep(counters[pid], packet)) {
    case CounterStep::none:
    case CounterStep::repeat:
        return;
    case CounterStep::damaged:   // none of it can be trusted
        gathered[pid] = 0;
        return;
    case CounterStep::gap:
        gathered[pid] = 0;
        break;
    case CounterStep::follows:
        break;
    }
    // With an adaptation field, byte 4 is its length: 7 puts the payload at byte 12, and 183 or
    // more leaves none.
    const int start = adaptationFieldControl(packet) == 3 ? 5 + packet[4] : 4;
    if (start >= shortPacket)
        return;
    const unsigned char* at = packet + start;
    const unsigned char* const end = packet + shortPacket;
    if (!payloadUnitStartIndicator(packet)) {
        // Without a section in progress, nothing tells where these bytes belong until a packet
        // starts a new one.
        if (gathered[pid] > 0)
            fill(pid, &at, end);
        return;
    }
    // The pointer_field's bytes end the section in progress; a pointer past the payload takes it all.
    const int pointer = *at++;
    const unsigned char* const first = end - at > pointer ? at + pointer : end;
    // A section still short where the next one starts can't be completed: its bytes must not run
    // into the new one.
    if (gathered[pid] > 0 && fill(pid, &at, first) == Fill::partial)
        gathered[pid] = 0;
    at = first;
    // Sections may follow each other in one payload; 0xFF in place of a table_id means that only
    // stuffing is left. After a dropped section the next start is unknown, so the rest is passed
    // over.
    while (at < end && *at != stuffing)
        if (fill(pid, &at, end) != Fill::complete)
            break;
}
