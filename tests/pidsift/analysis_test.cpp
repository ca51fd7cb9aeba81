/*
 * Checks Analysis against transport stream packets built in memory: header fields, the programme
 * entries of a PAT and the elements of a PMT. The builders nest, with put13 writing two-byte
 * fields, section adding the header and CRC around a body, and sectionPacket placing the result in
 * a stuffed packet. Tests then overwrite single bytes to get lengths that the builders would not
 * produce. Every position in the expectations follows from this layout: the section starts at byte
 * 5, its length is in bytes 6 and 7, and its body starts at byte 13.
 */
#include "analysis.h"
#include "slicer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// No decoder checks the CRC_32; these bytes make the element read from it easy to recognise.
const Bytes crcBytes = {0xDE, 0xAD, 0xBE, 0xEF};

struct Packet {
    unsigned char bytes[longPacket];
};

// A packet that begins section right behind its header and a pointer_field of 0, stuffed with 0xFF.
Packet sectionPacket(int pid, const Bytes& section)
{
    Packet packet;
    std::memset(packet.bytes, 0xFF, sizeof packet.bytes);
    // 0x40 marks the start of a section and 0x10 says payload only, with counter 0. The shift
    // binds before the OR, so PID 0x01F0 gives 0x41, 0xF0. A PID above 0x1FFF would spill into the
    // flags.
    const unsigned char header[] = {syncByte, static_cast<unsigned char>(0x40 | pid >> 8),
                                    static_cast<unsigned char>(pid), 0x10, 0x00};
    std::memcpy(packet.bytes, header, sizeof header);
    EXPECT_LE(sizeof header + section.size(), sizeof packet.bytes);
    std::memcpy(packet.bytes + sizeof header, section.data(), section.size());
    return packet;
}

// Writes value high byte first, with reserved ORed into the high byte: 0xE0 and 0x01F0 give E1 F0.
// It also serves 12-bit lengths and, with reserved 0, full 16-bit numbers, so value has to stay
// clear of the reserved bits.
void put13(Bytes& out, int reserved, int value)
{
    out.push_back(static_cast<unsigned char>(reserved | value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// A long-form section: table_id, section_length, table_id_extension, version, section numbers, body, CRC_32.
Bytes section(int tableId, int extension, const Bytes& body)
{
    // section_length counts what follows the length field: five bytes up to the section numbers,
    // the body and four CRC bytes. A PAT with two entries has 5 + 8 + 4 = 17.
    int length = 5 + static_cast<int>(body.size()) + 4;
    Bytes out = {static_cast<unsigned char>(tableId)};
    put13(out, 0xB0, length);
    put13(out, 0, extension);
    // Version 0, marked as current, and section 0 of a last section 0, so the table is complete in
    // one section.
    out.insert(out.end(), {0xC1, 0x00, 0x00});
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), crcBytes.begin(), crcBytes.end());
    return out;
}

struct Entry {
    int programNumber;
    int pid;
};

Packet patPacket(const std::vector<Entry>& entries)
{
    Bytes body;
    for (const Entry& e : entries) {
        put13(body, 0, e.programNumber);
        put13(body, 0xE0, e.pid);
    }
    return sectionPacket(0x0000, section(0x00, 0x7FE1, body));
}

// length bytes counting up from first, standing for a descriptor loop.
Bytes loop(int length, int first)
{
    Bytes out;
    // The cast wraps values above 255, so a long loop starts again at 0. Different first values
    // let a copy taken from the wrong loop show up.
    for (int i = 0; i < length; i++)
        out.push_back(static_cast<unsigned char>(first + i));
    return out;
}

struct PmtStream {
    int type;
    int pid;
    int infoLength;
};

// The PCR PID lands at 13 and the programme info length at 15, so programme descriptors begin at
// 17. Each stream then takes five bytes and its own descriptors; with 6 bytes of programme info
// the first stream starts at 23.
Packet pmtPacket(int pcrPid, int programInfoLength, const std::vector<PmtStream>& streams)
{
    Bytes body;
    put13(body, 0xE0, pcrPid);
    put13(body, 0xF0, programInfoLength);
    Bytes info = loop(programInfoLength, 0x80);
    body.insert(body.end(), info.begin(), info.end());
    for (const PmtStream& s : streams) {
        body.push_back(static_cast<unsigned char>(s.type));
        put13(body, 0xE0, s.pid);
        put13(body, 0xF0, s.infoLength);
        info = loop(s.infoLength, s.type);
        body.insert(body.end(), info.begin(), info.end());
    }
    return sectionPacket(0x01F0, section(0x02, 0x5C38, body));
}

TEST(PacketHeader, DecodesEveryField)
{
    // The expected values are in the order syncByte, errorIndicator, unitStart, priority, pid,
    // scrambling, adaptationControl, continuity, pointerField. In the last case 0xA1 splits into
    // 1, 0, 1 and PID bits 0x01, and 0x6C into 1, 2 and 12. Its pointerField is 7 although
    // unitStart is 0, so the fifth byte is reported whether or not a section begins.
    const struct {
        const char* meaning;
        unsigned char bytes[5];
        packHead head;
    } cases[] = {
        {"PAT that begins a section", {0x47, 0x40, 0x00, 0x10, 0x00}, {0x47, 0, 1, 0, 0, 0, 1, 0, 0}},
        {"largest PID", {0x47, 0x1F, 0xFF, 0x10, 0x00}, {0x47, 0, 0, 0, 8191, 0, 1, 0, 0}},
        {"every flag set", {0x47, 0xFF, 0xFF, 0xFF, 0xAB}, {0x47, 1, 1, 1, 8191, 3, 3, 15, 0xAB}},
        {"sync byte not checked", {0x00, 0xA1, 0x23, 0x6C, 0x07}, {0x00, 1, 0, 1, 0x123, 1, 2, 12, 7}},
    };
    for (const auto& c : cases) {
        unsigned char bytes[longPacket] = {};
        std::memcpy(bytes, c.bytes, sizeof c.bytes);
        packHead head;
        Analysis().packetHeader(bytes, &head);
        EXPECT_EQ(head.syncByte, c.head.syncByte) << c.meaning;
        EXPECT_EQ(head.errorIndicator, c.head.errorIndicator) << c.meaning;
        EXPECT_EQ(head.unitStart, c.head.unitStart) << c.meaning;
        EXPECT_EQ(head.priority, c.head.priority) << c.meaning;
        EXPECT_EQ(head.pid, c.head.pid) << c.meaning;
        EXPECT_EQ(head.scrambling, c.head.scrambling) << c.meaning;
        EXPECT_EQ(head.adaptationControl, c.head.adaptationControl) << c.meaning;
        EXPECT_EQ(head.continuity, c.head.continuity) << c.meaning;
        EXPECT_EQ(head.pointerField, c.head.pointerField) << c.meaning;
    }
}

TEST(PATinPMTOfNum, CountsWholeEntriesAtMost43)
{
    // The counts follow (section_length - 9) / 4, cut off at 43: 20 gives 11 / 4 = 2, and 185
    // gives 44, which becomes 43. Lengths below 9 need a check of their own, because integer
    // division would turn 8 into -1 / 4 = 0 instead of -1.
    const struct {
        const char* meaning;
        unsigned char lengthHigh;
        unsigned char lengthLow;
        int count;
    } cases[] = {
        {"no entry", 0xB0, 9, 0},
        {"two entries", 0xB0, 17, 2},
        {"largest section in one packet", 0xB0, 180, 42},
        {"part entry dropped", 0xB0, 12, 0},
        {"part entry dropped after two", 0xB0, 20, 2},
        {"entry 43 ends at byte 184", 0xB0, 181, 43},
        {"section going on in the next packet", 0xB0, 185, 43},
        {"largest section_length", 0xBF, 0xFF, 43},
        {"upper four bits take no part", 0xF0, 17, 2},
        {"below 9 is negative", 0xB0, 8, -1},
        {"zero is negative", 0xB0, 0, -1},
    };
    for (const auto& c : cases) {
        // The packet has no real entries, so the count can come only from the length bytes written
        // over it.
        Packet packet = patPacket({});
        packet.bytes[6] = c.lengthHigh;
        packet.bytes[7] = c.lengthLow;
        EXPECT_EQ(Analysis().PATinPMTOfNum(packet.bytes), c.count) << c.meaning;
    }
}

TEST(PATinPMTOfIndex, DecodesEntriesInSectionOrder)
{
    const std::vector<Entry> entries = {{0x0000, 0x0010}, {0x5C38, 0x01F0}, {0xFFFF, 0x1FFF}, {0x5C39, 0x01F1}};
    Packet packet = patPacket(entries);
    Analysis analysis;
    ASSERT_EQ(analysis.PATinPMTOfNum(packet.bytes), 4);
    // Indexes start at 1, hence entries[i - 1]. The entries include programme number 0 and the
    // largest value of both fields, and all four are counted and decoded alike.
    for (int i = 1; i <= 4; i++) {
        PMTrec rec;
        EXPECT_EQ(analysis.PATinPMTOfIndex(packet.bytes, i, &rec), 0) << i;
        EXPECT_EQ(rec.programNumber, entries[i - 1].programNumber) << i;
        EXPECT_EQ(rec.pmtPid, entries[i - 1].pid) << i;
    }
}

TEST(PATinPMTOfIndex, GivesTheEmptyRecordForIndexesOutsideThePacket)
{
    Packet packet = patPacket({});
    // Entry 47 is the last that lies wholly within the packet's bytes (197 to 200).
    const unsigned char last[] = {0x12, 0x34, 0xF5, 0x67};
    // Entry i starts at 13 + 4 * (i - 1), so 47 starts at 197 and 48 would need bytes 201 to 204.
    // The top three bits of the PID field are dropped: F5 67 reads as 0x1567. Index 2 falls on the
    // stuffing behind the CRC, hence 0xFFFF and 0x1FFF.
    std::memcpy(packet.bytes + 197, last, sizeof last);
    const struct {
        const char* meaning;
        int index;
        int result;
        PMTrec rec;
    } cases[] = {
        {"index 0", 0, 1, {0, 0}},
        {"negative index", -1, 1, {0, 0}},
        {"smallest int", INT_MIN, 1, {0, 0}},
        {"past the count, decoded all the same", 2, 0, {0xFFFF, 0x1FFF}},
        {"last entry within the bytes", 47, 0, {0x1234, 0x1567}},
        {"entry that would reach byte 204", 48, 1, {0, 0}},
        {"largest int", INT_MAX, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        // Decoding cannot yield -5, so zeros afterwards show that the record is written even when
        // the index is refused.
        PMTrec rec = {-5, -5};
        EXPECT_EQ(Analysis().PATinPMTOfIndex(packet.bytes, c.index, &rec), c.result) << c.meaning;
        EXPECT_EQ(rec.programNumber, c.rec.programNumber) << c.meaning;
        EXPECT_EQ(rec.pmtPid, c.rec.pmtPid) << c.meaning;
    }
}

struct Element {
    int type;
    int pid;
    int infoLength;
};

// What a walk that went on into the CRC_32 of a section_length-35 section would read: stream_type from
// its first byte, the PID from the next two, a length from the last and the 0xFF stuffing after it.
const Element crcElement = {0xDE, 0x0DBE, 0x0FFF};

// Cannot be a real length. Other values replace only the low length byte, so they have to stay
// within 255.
constexpr int asBuilt = -1;

struct PMTCase {
    const char* meaning;
    int programInfoLength;
    std::vector<PmtStream> streams;
    int sectionLength;      // written over the built one, unless asBuilt
    bool elementFromCRC;
    int count;
};

TEST(PMTinElement, WalksWithinTheSectionAndToPosition174)
{
    const std::vector<PmtStream> eight(8, PmtStream{0x06, 0x0130, 14});
    const std::vector<PmtStream> two = {{0x02, 0x0111, 3}, {0x0F, 0x0112, 3}};
    // The CRC starts at section_length + 4, and a length field counts only if both its bytes lie
    // before that. The two streams end at 38, so a further element would have its length at 42 and
    // 43: section_length 39 puts the CRC at 43 and rules it out, 40 puts it at 44 and lets it in.
    // In the 149 and 150 cases the second stream's length field starts at 174 and 175, still
    // inside the section, so the position limit alone decides.
    const PMTCase cases[] = {
        {"short section: the streams and no element from the CRC_32", 6, two, asBuilt, false, 3},
        {"field ending on the CRC's first byte is not counted", 6, two, 39, false, 3},
        {"field ending right before the CRC is counted", 6, two, 40, true, 4},
        {"section_length 0: the programme-info element only", 6, two, 0, false, 1},
        {"section_length 168: nothing changes", 3, eight, asBuilt, false, 9},
        {"length field at 174 is counted", 0, {{0x02, 0x0111, 149}, {0x0F, 0x0112, 0}}, asBuilt, false, 3},
        {"length field at 175 is not", 0, {{0x02, 0x0111, 150}, {0x0F, 0x0112, 0}}, asBuilt, false, 2},
        {"programme info beyond the walk: the PCR only", 160, {{0x02, 0x0111, 0}}, asBuilt, false, 1},
    };
    for (const PMTCase& c : cases) {
        Packet packet = pmtPacket(0x01FF, c.programInfoLength, c.streams);
        if (c.sectionLength != asBuilt)
            packet.bytes[7] = static_cast<unsigned char>(c.sectionLength);
        // Element 1 is the programme itself: type 0, the PCR PID and the programme descriptors.
        // The list may be longer than the count when the walk stops early.
        std::vector<Element> expected = {{0x00, 0x01FF, c.programInfoLength}};
        for (const PmtStream& s : c.streams)
            expected.push_back({s.type, s.pid, s.infoLength});
        if (c.elementFromCRC)
            expected.push_back(crcElement);
        Analysis analysis;
        // Has to be fatal, since the count bounds the indexing of expected below.
        ASSERT_EQ(analysis.PMTinElementOfNum(packet.bytes), c.count) << c.meaning;
        // Runs from 0 to count + 1 to try the first index outside on either side.
        for (int i = 0; i <= c.count + 1; i++) {
            ESrec rec;
            // Filling with 0x5A makes a field that the call leaves unwritten differ from the
            // expected zeros.
            std::memset(&rec, 0x5A, sizeof rec);
            int result = analysis.PMTinElementOfIndex(packet.bytes, i, &rec);
            bool exists = i >= 1 && i <= c.count;
            const Element want = exists ? expected[i - 1] : Element{0, 0, 0};
            EXPECT_EQ(result, exists ? 0 : 1) << c.meaning << ", element " << i;
            EXPECT_EQ(rec.streamType, want.type) << c.meaning << ", element " << i;
            EXPECT_EQ(rec.elementaryPid, want.pid) << c.meaning << ", element " << i;
            EXPECT_EQ(rec.infoLength, want.infoLength) << c.meaning << ", element " << i;
            if (!exists) {
                EXPECT_EQ(rec.descriptors[0] | rec.descriptors[255], 0) << c.meaning << ", element " << i;
            }
        }
    }
}

TEST(PMTinElementOfIndex, CopiesDescriptorsUpToInfoLengthAndThePacketEnd)
{
    // A section_length of 40 lets the walk take a length field at 42 whose loop, from 44, overstates.
    Packet packet = pmtPacket(0x01FF, 6, {{0x02, 0x0111, 3}, {0x0F, 0x0112, 3}});
    packet.bytes[7] = 40;
    // Each byte gets its own position as value, so a copy from the wrong offset shows. Byte 43
    // stays 0xFF because it is the low half of the overstated length, which reads as 4095.
    for (int i = 44; i < longPacket; i++)
        packet.bytes[i] = static_cast<unsigned char>(i);
    const struct {
        const char* meaning;
        int index;
        Bytes descriptors;
    } cases[] = {
        {"programme descriptors", 1, loop(6, 0x80)},
        {"stream descriptors", 2, loop(3, 0x02)},
        {"bytes to the packet's end, 0 beyond it", 4, loop(longPacket - 44, 44)},
    };
    for (const auto& c : cases) {
        ESrec rec;
        std::memset(&rec, 0x5A, sizeof rec);
        ASSERT_EQ(Analysis().PMTinElementOfIndex(packet.bytes, c.index, &rec), 0) << c.meaning;
        Bytes want = c.descriptors;
        // Zero padding to the full array also checks that nothing from the 0x5A fill is left
        // behind the copied descriptors.
        want.resize(sizeof rec.descriptors, 0);
        EXPECT_EQ(Bytes(rec.descriptors, rec.descriptors + sizeof rec.descriptors), want) << c.meaning;
    }
}

TEST(PMTinElementOfIndex, NeverReadsOutsideThePacket)
{
    // Every byte 0xFF: each length is 4095, so the walk ends after one step wherever it starts.
    unsigned char bytes[longPacket];
    std::memset(bytes, 0xFF, sizeof bytes);
    Analysis analysis;
    // The programme info always counts as element 1; the next would start at 17 + 4095 = 4112, far
    // beyond the packet.
    EXPECT_EQ(analysis.PMTinElementOfNum(bytes), 1);
    ESrec rec;
    EXPECT_EQ(analysis.PMTinElementOfIndex(bytes, 1, &rec), 0);
    // infoLength keeps the stated 4095, while the copy stops at the packet's end: descriptors
    // start at 17, so longPacket - 17 bytes are taken and the rest is 0.
    EXPECT_EQ(rec.infoLength, 0x0FFF);
    EXPECT_EQ(rec.descriptors[longPacket - 17 - 1], 0xFF);
    EXPECT_EQ(rec.descriptors[longPacket - 17], 0);
    EXPECT_EQ(analysis.PMTinElementOfIndex(bytes, INT_MAX, &rec), 1);
}

}
