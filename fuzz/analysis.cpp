// The decoders over an arbitrary packet: the header, every PAT entry and PMT element the counts give
// and a few beyond, and the broadcast time with its seconds count.
#include "analysis.h"
#include "harness.h"
#include "section.h"
#include "slicer.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

int word(const unsigned char* p, int at) { return p[at] * 256 + p[at + 1]; }
int bcd(unsigned char byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

// Indexes past every count, and the extremes of an int.
constexpr int farIndexes[] = {-2147483647 - 1, -1, 0, 43, 44, 47, 48, 60, 1000, 2147483647};

void checkHeader(const Analysis& analysis, const unsigned char* p)
{
    packHead head;
    analysis.packetHeader(p, &head);
    check(head.syncByte == p[0] && head.errorIndicator == p[1] >> 7 && head.unitStart == ((p[1] >> 6) & 1) &&
              head.priority == ((p[1] >> 5) & 1) && head.pid == (word(p, 1) & 0x1FFF) &&
              head.scrambling == p[3] >> 6 && head.adaptationControl == ((p[3] >> 4) & 3) &&
              head.continuity == (p[3] & 0x0F) && head.pointerField == p[4],
          "packetHeader fields");
}

void checkPatEntry(const Analysis& analysis, const unsigned char* p, int count, int index)
{
    PMTrec entry;
    const int result = analysis.PATinPMTOfIndex(p, index, &entry);
    if (index >= 1 && index <= count) {
        check(result == 0, "PAT entry within the count is read");
        check(entry.programNumber == word(p, 9 + 4 * index) && entry.pmtPid == (word(p, 11 + 4 * index) & 0x1FFF),
              "PAT entry fields");
    } else if (index <= 0) {
        check(result == 1 && entry.programNumber == 0 && entry.pmtPid == 0, "PAT index 0 or below: empty entry");
    } else {
        check(result == 0 || (result == 1 && entry.programNumber == 0 && entry.pmtPid == 0),
              "PAT entry past the count: read or empty");
    }
}

void checkPat(const Analysis& analysis, const unsigned char* p)
{
    const int length = analysis.dataLength(p);
    check(length == (word(p, 6) & 0x0FFF), "section_length");
    const int count = analysis.PATinPMTOfNum(p);
    // Entry 43 ends at byte 184: every counted entry lies within the 188 bytes of any packet.
    check(count <= 43, "PAT count within the packet");
    if (length < 9)
        check(count < 0, "PAT count below 9 is negative");
    else if (length <= 180 && (length - 9) % 4 == 0)
        check(count == (length - 9) / 4, "PAT count of a whole section");
    for (int index = 1; index <= count + 4; index++)
        checkPatEntry(analysis, p, count, index);
    for (int index : farIndexes)
        checkPatEntry(analysis, p, count, index);
}

void checkPmtElement(const Analysis& analysis, const unsigned char* p, int count, const int* fields, int index)
{
    ESrec element;
    std::memset(&element, 0xA5, sizeof element);
    const int result = analysis.PMTinElementOfIndex(p, index, &element);
    if (index < 1 || index > count) {
        static const ESrec empty = {};
        check(result == 1 && std::memcmp(&element, &empty, sizeof element) == 0, "PMT element past the count: empty");
        return;
    }
    const int q = fields[index];
    check(result == 0, "PMT element within the count is read");
    check(element.streamType == p[q - 3] && element.elementaryPid == (word(p, q - 2) & 0x1FFF) &&
              element.infoLength == (word(p, q) & 0x0FFF),
          "PMT element fields");
    const int inPacket = longPacket - (q + 2);
    for (int j = 0; j < 256; j++) {
        if (j >= element.infoLength)
            check(element.descriptors[j] == 0, "descriptors are 0 from infoLength on");
        else if (j < inPacket)
            check(element.descriptors[j] == p[q + 2 + j], "descriptor bytes");
    }
}

void checkPmt(const Analysis& analysis, const unsigned char* p)
{
    // The walk from length field to length field, ending at the first one past byte 174 or one that
    // does not end before the CRC_32.
    const int crc = (word(p, 6) & 0x0FFF) + 4;
    int fields[64] = {0, 15};
    int walked = 1;
    for (int q = 15 + (word(p, 15) & 0x0FFF) + 5; q <= 174 && q + 1 < crc; q += (word(p, q) & 0x0FFF) + 5)
        fields[++walked] = q;
    const int count = analysis.PMTinElementOfNum(p);
    check(count == walked, "PMT element count");
    for (int index = 1; index <= count + 3; index++)
        checkPmtElement(analysis, p, count, fields, index);
    for (int index : farIndexes)
        checkPmtElement(analysis, p, count, fields, index);
}

// Gregorian date of a Modified Julian Date (day 0 is 17 November 1858), by whole 400-year eras.
void civilOfMjd(int mjd, int* year, int* month, int* day)
{
    const long z = mjd + 678881L;   // days since 1 March of year 0
    const long era = z / 146097;
    const long ofEra = z - era * 146097;
    const long yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const long dayOfYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;   // March = 0
    *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2));
}

void checkTime(const Analysis& analysis, const unsigned char* p)
{
    dateRec date;
    const int result = analysis.TOTPacket(p, &date);
    // A TDT, or a TOT that ends within 188 bytes with its CRC_32 right, in a packet not flagged damaged.
    const int length = word(p, 6) & 0x0FFF;
    const bool timeTable = (p[1] & 0x80) == 0 &&
                           ((p[5] == 0x70 && length == 5) ||
                            (p[5] == 0x73 && length >= 9 && length <= 180 && crc32(p + 5, 3 + length) == 0));
    if (!timeTable) {
        static const dateRec none = {};
        check(result == 1 && std::memcmp(&date, &none, sizeof date) == 0, "not a TDT or TOT: result 1, no date");
        return;
    }
    check(result == 0, "a TDT or TOT is decoded");
    check(date.hour == bcd(p[10]) && date.minute == bcd(p[11]) && date.second == bcd(p[12]), "time of day");
    check(date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31, "a calendar date");
    const int64_t seconds = dateRecTodouble(&date);
    const int mjd = word(p, 8);
    if (mjd < 15063)   // before 13 February 1900: the decoder's date is left open
        return;
    int year, month, day;
    civilOfMjd(mjd, &year, &month, &day);
    check(date.year == year && date.month == month && date.day == day, "the Gregorian date of the MJD");
    // 1 January 2000 (MJD 51544) counts one day.
    const int64_t want = int64_t{mjd - 51543} * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
    check(seconds == want, "seconds count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // Exactly a packet's 204 bytes on the heap, so that a read past them is caught; stuffing fills up.
    std::unique_ptr<unsigned char[]> p(new unsigned char[longPacket]);
    std::memset(p.get(), 0xFF, longPacket);
    std::memcpy(p.get(), data, size < longPacket ? size : longPacket);

    const Analysis analysis;
    checkHeader(analysis, p.get());
    checkPat(analysis, p.get());
    checkPmt(analysis, p.get());
    checkTime(analysis, p.get());
    return 0;
}
