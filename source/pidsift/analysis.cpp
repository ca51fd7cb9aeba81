#include "analysis.h"

#include "section.h"
#include "slicer.h"

#include <cstring>

namespace {
// Fixed positions of a section that begins at byte 5, behind a pointer_field of 0.
constexpr int firstPATEntry = 13;            // program_number of entry 1
constexpr int patEntrySize = 4;
constexpr int maxPATCount = 43;              // entry 43 ends at byte 184, inside any packet
// Entry index lies at bytes 9 + 4 * index to 12 + 4 * index: the last index within the bytes.
constexpr int maxPATIndex = (longPacket - 1 - 12) / patEntrySize;
constexpr int programInfoLength = 15;        // the first length field of the PMT walk
constexpr int lastLengthField = 174;         // no length field is taken past it

int sectionLength(const unsigned char* p) { return sectionLengthOf(p + 5); }

// The last position of a length field the walk takes after the first: at most byte 174, and the
// field must end before the CRC_32 (at section_length + 4), whose bytes would spell a random PID.
int walkEnd(const unsigned char* p)
{
    const int beforeCRC = sectionLength(p) + 2;
    return beforeCRC < lastLengthField ? beforeCRC : lastLengthField;
}

// The length field that follows the one at q, with the stream_type and elementary_PID in between.
int nextLengthField(const unsigned char* p, int q) { return q + (word(p + q) & 0x0FFF) + 5; }
}

int Analysis::dataLength(const unsigned char* p) const { return sectionLength(p); }

int Analysis::PATinPMTOfNum(const unsigned char* p) const
{
    // Five bytes follow section_length before entry 1, and the CRC_32 ends the section.
    int length = dataLength(p);
    if (length < 9)
        return -1;
    int count = (length - 9) / patEntrySize;
    return count < maxPATCount ? count : maxPATCount;
}

int Analysis::PATinPMTOfIndex(const unsigned char* p, int index, PMTrec* rec) const
{
    if (index < 1 || index > maxPATIndex) {
        *rec = PMTrec{};
        return 1;
    }
    int at = firstPATEntry + patEntrySize * (index - 1);
    rec->programNumber = word(p + at);
    rec->pmtPid = word(p + at + 2) & 0x1FFF;
    return 0;
}

int Analysis::PMTinElementOfNum(const unsigned char* p) const
{
    const int end = walkEnd(p);
    int count = 1;
    for (int q = nextLengthField(p, programInfoLength); q <= end; q = nextLengthField(p, q))
        count++;
    return count;
}

int Analysis::PMTinElementOfIndex(const unsigned char* p, int index, ESrec* rec) const
{
    std::memset(rec, 0, sizeof *rec);
    if (index < 1)
        return 1;
    const int end = walkEnd(p);
    int q = programInfoLength;
    for (int step = 1; step < index; step++) {
        q = nextLengthField(p, q);
        if (q > end)
            return 1;
    }
    rec->streamType = p[q - 3];
    rec->elementaryPid = word(p + q - 2) & 0x1FFF;
    rec->infoLength = word(p + q) & 0x0FFF;
    // A loop whose length overstates may reach past the packet: those bytes stay 0.
    int available = longPacket - (q + 2);
    int copied = rec->infoLength;
    if (copied > available)
        copied = available;
    if (copied > static_cast<int>(sizeof rec->descriptors))
        copied = static_cast<int>(sizeof rec->descriptors);
    std::memcpy(rec->descriptors, p + q + 2, static_cast<std::size_t>(copied));
    return 0;
}
