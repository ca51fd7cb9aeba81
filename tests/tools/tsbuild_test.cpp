/*
 * Checks the transport stream builder at three levels: the CRC and the table sections, the packets
 * that carry them, and the dates and times inside them. Expected values are captured bytes,
 * constants worked out beforehand, or fields decoded here by hand at fixed offsets, so the builder
 * is not judged by its own arithmetic alone. Packet tests chain calls on a Stream and then read
 * its bytes back by packet index, so the order of the calls fixes which index holds what. The
 * parity test evaluates each packet as a polynomial instead of comparing parity bytes.
 */
#include "fields.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tsbuild;

namespace {


// A packet of the stream, from its sync byte.
const uint8_t* packetAt(const Stream& s, int index) { return &s.bytes()[index * s.packetLength()]; }

// The value at x of the polynomial whose highest coefficient comes first, in GF(256).
uint8_t evaluate(const uint8_t* c, int n, uint8_t x)
{
    // Shift-and-add multiplication: for each set bit of b, the matching multiple of a is added,
    // and addition in GF(256) is XOR.
    auto mul = [](uint8_t a, uint8_t b) {
        uint8_t r = 0;
        while (b) {
            if (b & 1)
                r ^= a;
            // Doubling a. When bit 7 is shifted out, 0x1D folds it back into eight bits: 0x80
            // doubled gives 0x1D, not 0.
            a = static_cast<uint8_t>(a << 1 ^ (a & 0x80 ? 0x1D : 0));
            b >>= 1;
        }
        return r;
    };
    uint8_t v = 0;
    // Horner's rule: with coefficients {1, 2} and x = 3, v goes 0, 1, then 3 ^ 2 = 1.
    for (int i = 0; i < n; i++)
        v = mul(v, x) ^ c[i];
    return v;
}

}

TEST(Crc32, KnownValues)
{
    // The empty case also shows that the result is not inverted at the end. The PAT case covers a
    // section without its last four bytes, which are the CRC expected here.
    struct Case {
        const char* name;
        Bytes data;
        uint32_t crc;
    } cases[] = {
        {"empty input leaves the initial value", {}, 0xFFFFFFFFu},
        {"check string 123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x0376E6E7u},
        {"captured DVB-T PAT section",
         {0x00, 0xb0, 0x1d, 0x00, 0x04, 0xcd, 0x00, 0x00, 0x04, 0x01, 0xe0, 0x64, 0x04, 0x02,
          0xe0, 0xc8, 0x04, 0x07, 0xe1, 0x2c, 0x04, 0x15, 0xe1, 0x90, 0x04, 0x16, 0xe1, 0xf4},
         0x233E9EDDu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crc32(c.data.data(), c.data.size()), c.crc) << c.name;
}

TEST(Sections, PatMatchesCapturedBytes)
{
    const Bytes captured = {0x00, 0xb0, 0x1d, 0x00, 0x04, 0xcd, 0x00, 0x00, 0x04, 0x01, 0xe0,
                            0x64, 0x04, 0x02, 0xe0, 0xc8, 0x04, 0x07, 0xe1, 0x2c, 0x04, 0x15,
                            0xe1, 0x90, 0x04, 0x16, 0xe1, 0xf4, 0x23, 0x3e, 0x9e, 0xdd};
    // The last argument is the version: 6 gives the captured byte 0xcd, which is two reserved
    // bits, 00110 and the current_next bit. The PIDs appear with three reserved bits set, so 0x064
    // is stored as e0 64.
    const Bytes built = patSection(
        4, {{0x0401, 0x064}, {0x0402, 0x0C8}, {0x0407, 0x12C}, {0x0415, 0x190}, {0x0416, 0x1F4}}, 6);
    EXPECT_EQ(built, captured);
}

TEST(Sections, EveryTableWithCrcChecksToZero)
{
    // A leap day, so that the date in the EIT and TOT is not a trivial one. The TDT is not in the
    // list because it carries no CRC.
    const DateTime t{2012, 2, 29, 12, 34, 56};
    const std::vector<Service> services = {{0x5C38, 0x01, "Tevra", "Demo HD"}};
    struct Case {
        const char* name;
        Bytes section;
        int tableId;
    } cases[] = {
        {"PAT", patSection(0x7FE0, {{0, 0x10}}), table::pat},
        {"PMT", pmtSection(0x5C38, 0x1FF, {{0x02, 0x111, streamIdentifier(0)}}), table::pmt},
        {"NIT", nitSection(0x7FE0, "Tevra", 0x7FE0, services), table::nitActual},
        {"SDT", sdtSection(0x7FE0, 0x7FE0, services), table::sdtActual},
        {"EIT", eitSection(0x5C38, 0x7FE0, 0x7FE0, 0, {1, t, 3600, "News", "Today"}),
         table::eitPresentFollowing},
        {"EIT with no event", eitEmptySection(0x5C38, 0x7FE0, 0x7FE0, 1), table::eitPresentFollowing},
        {"TOT", totSection(t, japanTimeOffset()), table::tot},
    };
    for (const Case& c : cases) {
        // The checks below read bytes 0 to 2, so a shorter section has to stop the test here.
        ASSERT_GE(c.section.size(), 3u) << c.name;
        EXPECT_EQ(c.section[0], c.tableId) << c.name;
        // The 12-bit section_length counts what follows it, so it is three less than the whole
        // section.
        EXPECT_EQ(field16(&c.section[1]) & 0x0FFF, static_cast<int>(c.section.size()) - 3) << c.name;
        // Running this CRC over a section and its own stored CRC leaves 0, which is how a receiver
        // checks it; no separate expected value is needed.
        EXPECT_EQ(crc32(c.section.data(), c.section.size()), 0u) << c.name;
    }
}

// Packet positions as a decoder reads them: header 0-3, pointer_field 4, section from 5 on.
TEST(Packets, PatPmtTotReadBackAtTheirPositions)
{
    const Bytes audioInfo = streamIdentifier(0x10);
    Stream s;
    s.pat(0x7FE0, {{0, 0x0010}, {0x5C38, 0x01F0}})
        .pmt(0x01F0, 0x5C38, 0x01FF, {{0x02, 0x0111, {}}, {0x0F, 0x0112, audioInfo}}, {0xC1, 0x01, 0x84})
        .tot({2012, 2, 29, 12, 34, 56})
        .tdt({2009, 12, 31, 23, 59, 59});
    // One packet for each table, in the order of the calls. The fixed indexes 0 to 3 below depend
    // on it.
    ASSERT_EQ(s.bytes().size(), 4u * packetSize);

    const uint8_t* pat = packetAt(s, 0);
    // Sync byte, unit start on PID 0, payload only with continuity 0, and a pointer_field of 0:
    // the section begins right after it.
    EXPECT_EQ(Bytes(pat, pat + 5), (Bytes{0x47, 0x40, 0x00, 0x10, 0x00}));
    EXPECT_EQ(pat[5], table::pat);
    // 5 bytes of header after the length, 2 entries of 4 bytes and 4 of CRC make 17. The section
    // thus takes 3 + 17 = 20 bytes, from 5 to 24, and stuffing starts at 25.
    EXPECT_EQ(field16(pat + 6) & 0x0FFF, 17);            // two entries
    EXPECT_EQ(field16(pat + 13), 0);                     // entry 1: network
    EXPECT_EQ(field16(pat + 15) & 0x1FFF, 0x0010);
    EXPECT_EQ(field16(pat + 17), 0x5C38);                // entry 2
    EXPECT_EQ(field16(pat + 19) & 0x1FFF, 0x01F0);
    EXPECT_EQ(pat[25], 0xFF);                            // stuffing after the CRC_32

    const uint8_t* pmt = packetAt(s, 1);
    EXPECT_EQ(field16(pmt + 1) & 0x1FFF, 0x01F0);
    EXPECT_EQ(pmt[5], table::pmt);
    EXPECT_EQ(field16(pmt + 8), 0x5C38);                 // program_number
    EXPECT_EQ(field16(pmt + 13) & 0x1FFF, 0x01FF);       // PCR_PID
    EXPECT_EQ(field16(pmt + 15) & 0x0FFF, 3);            // program_info_length
    // The three program_info bytes fill 17 to 19, which puts the first stream at 20. An entry is 5
    // bytes plus its descriptors; the video has none, so the audio follows at 25 and its
    // descriptors at 30.
    EXPECT_EQ(pmt[20], 0x02);                            // video entry at 20
    EXPECT_EQ(field16(pmt + 21) & 0x1FFF, 0x0111);
    EXPECT_EQ(field16(pmt + 23) & 0x0FFF, 0);
    EXPECT_EQ(pmt[25], 0x0F);                            // audio entry at 25
    EXPECT_EQ(field16(pmt + 26) & 0x1FFF, 0x0112);
    EXPECT_EQ(field16(pmt + 28) & 0x0FFF, 3);
    EXPECT_EQ(Bytes(pmt + 30, pmt + 33), audioInfo);

    const uint8_t* tot = packetAt(s, 2);
    EXPECT_EQ(field16(tot + 1) & 0x1FFF, pid::time);
    // Table id, then a length of 0x1A, then the time: MJD 0xDAB2 as two bytes and 12:34:56 in BCD,
    // one byte each.
    EXPECT_EQ(Bytes(tot + 5, tot + 13), (Bytes{0x73, 0x70, 0x1A, 0xDA, 0xB2, 0x12, 0x34, 0x56}));

    const uint8_t* tdt = packetAt(s, 3);
    // The length is 5, the time alone, with neither descriptors nor CRC.
    EXPECT_EQ(Bytes(tdt + 5, tdt + 13), (Bytes{0x70, 0x70, 0x05, 0xD7, 0x9C, 0x23, 0x59, 0x59}));
    // The TOT before it took continuity 0, since both tables share the PID.
    EXPECT_EQ(tdt[3] & 0x0F, 1);                         // second packet on PID 0x0014
}

TEST(Packets, LongSectionContinuesInTheNextPackets)
{
    // 50 entries of 5 bytes, each with a 3-byte descriptor, come to 400 bytes. Two packets hold
    // only 183 + 184 = 367, so a third is needed.
    std::vector<Elementary> streams;
    for (int i = 0; i < 50; i++)
        streams.push_back({0x06, 0x0200 + i, streamIdentifier(i)});
    const Bytes section = pmtSection(1, 0x0200, streams);
    ASSERT_GT(section.size(), 2u * 184);

    Stream s;
    s.section(0x0100, section);
    ASSERT_EQ(s.bytes().size(), 3u * packetSize);
    Bytes joined;
    for (int i = 0; i < 3; i++) {
        const uint8_t* p = packetAt(s, i);
        EXPECT_EQ((p[1] & 0x40) != 0, i == 0) << "payload_unit_start of packet " << i;
        EXPECT_EQ(p[3], 0x10 | i) << "continuity of packet " << i;
        // Only the packet that starts the section has a pointer_field, so its section bytes begin
        // at 5 and those of the others at 4.
        joined.insert(joined.end(), p + (i == 0 ? 5 : 4), p + packetSize);
    }
    // The joined payloads are longer than the section; the rest is stuffing, as the last byte
    // shows.
    EXPECT_EQ(Bytes(joined.begin(), joined.begin() + section.size()), section);
    EXPECT_EQ(joined.back(), 0xFF);
}

TEST(Packets, ShortPayloadIsStuffedByTheAdaptationField)
{
    // A packet has 184 bytes after its header. The adaptation field's length byte uses one of
    // them, so a 183-byte payload leaves a field of length 0, without even a flags byte.
    struct Case {
        const char* name;
        int size;
        int adaptationControl;
    } cases[] = {
        {"full payload, no adaptation field", 184, 1},
        {"183 bytes: an adaptation field of length 0", 183, 3},
        {"10 bytes: flags and stuffing before them", 10, 3},
        {"no payload: adaptation field only", 0, 2},
    };
    uint8_t payload[184];
    // Neighbouring bytes differ, so a payload placed one byte off would not compare equal.
    for (int i = 0; i < 184; i++)
        payload[i] = static_cast<uint8_t>(i);
    for (const Case& c : cases) {
        uint8_t p[packetSize];
        fillPacket(p, 0x0130, true, 5, payload, c.size);
        EXPECT_EQ(p[3], c.adaptationControl << 4 | 5) << c.name;
        EXPECT_EQ(std::memcmp(p + packetSize - c.size, payload, c.size), 0) << c.name;
        // With control 1 there is no adaptation field, and p[4] is already payload.
        if (c.adaptationControl != 1) {
            EXPECT_EQ(p[4], 183 - c.size) << c.name;
            // Byte 5 holds the flags, so stuffing starts at 6. For 10 bytes the length is 173 and
            // stuffing runs to 177, with the payload from 178; for 183 bytes the loop does not
            // run.
            for (int i = 6; i < 5 + p[4]; i++)
                ASSERT_EQ(p[i], 0xFF) << c.name << ", stuffing byte " << i;
        }
    }
}

TEST(Packets, PcrIsCodedIn33And9Bits)
{
    uint8_t p[packetSize];
    // Both the 33rd bit and the lowest bit are set, so losing either end of the base shows. 299 is
    // the largest extension and needs its ninth bit: 256 + 43.
    const uint64_t base = 0x1ABCDEF01ull;
    fillPcrPacket(p, 0x01FF, false, 0, base, 299, nullptr, 0);
    EXPECT_EQ(p[3] >> 4, 2);
    // With no payload the adaptation field fills the packet: 188 - 5 = 183.
    EXPECT_EQ(p[4], 183);
    EXPECT_EQ(p[5], 0x10);
    // The top byte is widened before the shift, because its bits go past 32. The base's last bit
    // sits alone at the top of p[10], whose bottom bit belongs to the extension.
    const uint64_t decodedBase = static_cast<uint64_t>(p[6]) << 25 | p[7] << 17 | p[8] << 9 |
                                 p[9] << 1 | p[10] >> 7;
    EXPECT_EQ(decodedBase, base);
    EXPECT_EQ((p[10] & 1) << 8 | p[11], 299);
}

TEST(Packets, ParityIsAReedSolomonCodeword)
{
    Stream s(parityPacketSize);
    s.pat(1, {{1, 0x100}}).payload(0x100, 40).null();
    int checked = 0;
    for (size_t at = 0; at < s.bytes().size(); at += parityPacketSize) {
        const uint8_t* p = &s.bytes()[at];
        ASSERT_EQ(p[0], syncByte);
        uint8_t alpha = 1;
        // A codeword is zero at each root of the code's generator: 1, 2, 4 and so on, each the
        // double of the one before in GF(256). A wrong parity byte makes at least one of these
        // values nonzero.
        for (int i = 0; i < parityBytes; i++) {
            ASSERT_EQ(evaluate(p, parityPacketSize, alpha), 0) << "packet at " << at << ", root " << i;
            alpha = static_cast<uint8_t>(alpha << 1 ^ (alpha & 0x80 ? 0x1D : 0));
        }
        checked++;
    }
    // 1 PAT, 40 payload packets and 1 null packet; the count shows that the loop visited them all.
    EXPECT_EQ(checked, 42);
}

// Random tails: the packets' first 188 bytes as with parity, the tails the same again for a seed and
// other for another, each byte value about as often as any other (0x47 opening a tail too).
TEST(Packets, RandomTailsHoldAnyByteAndRepeatForASeed)
{
    // A given byte value is expected once in 256: 4096 / 256 = 16 times as the first byte of a
    // tail, and 16 times as often over the 16 bytes of all tails. The bounds below leave room for
    // chance around these.
    const int packets = 4096;
    Stream parity(parityPacketSize), tails(parityPacketSize), again(parityPacketSize), other(parityPacketSize);
    parity.payload(0x100, packets);
    tails.randomTails(5).payload(0x100, packets);
    again.randomTails(5).payload(0x100, packets);
    other.randomTails(6).payload(0x100, packets);
    EXPECT_EQ(tails.bytes(), again.bytes());
    EXPECT_NE(tails.bytes(), other.bytes());
    int syncFirst = 0, syncAnywhere = 0;
    for (int k = 0; k < packets; k++) {
        const uint8_t* p = packetAt(tails, k);
        // Only the first 188 bytes are compared, as the two streams are meant to differ after
        // them.
        ASSERT_EQ(std::memcmp(p, packetAt(parity, k), packetSize), 0) << "packet " << k;
        syncFirst += p[packetSize] == syncByte;
        for (int i = packetSize; i < parityPacketSize; i++)
            syncAnywhere += p[i] == syncByte;
    }
    // Expected 16 and 256.
    EXPECT_GE(syncFirst, 5);
    EXPECT_LE(syncFirst, 40);
    EXPECT_GE(syncAnywhere, 180);
    EXPECT_LE(syncAnywhere, 340);
}

TEST(Packets, ContinuityCountsPerPidAndWraps)
{
    Stream s;
    // Indexes 0 to 16 are PID 0x100, 17 is PID 0x101, and 18 and 19 are null packets. The 4-bit
    // counter reaches 15 at index 15 and wraps at 16; the 0 at 17 shows that the second PID counts
    // for itself.
    s.payload(0x100, 17).payload(0x101).null(2);
    EXPECT_EQ(packetAt(s, 15)[3] & 0x0F, 15);
    EXPECT_EQ(packetAt(s, 16)[3] & 0x0F, 0);
    EXPECT_EQ(packetAt(s, 17)[3] & 0x0F, 0);
    EXPECT_EQ(field16(packetAt(s, 18) + 1) & 0x1FFF, pid::null);
}

TEST(Time, MjdOfKnownDates)
{
    // The first and last rows are the ends of the 16-bit day number. The rows for 0xD79C and
    // 0xD79D are neighbouring days across a new year.
    struct Case {
        DateTime t;
        int mjd;
        Bytes field;
    } cases[] = {
        {{1858, 11, 17, 0, 0, 0}, 0, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {{1900, 3, 1, 0, 0, 0}, 15079, {0x3A, 0xE7, 0x00, 0x00, 0x00}},
        {{2000, 1, 1, 0, 0, 0}, 51544, {0xC9, 0x58, 0x00, 0x00, 0x00}},
        {{2009, 12, 31, 23, 59, 59}, 0xD79C, {0xD7, 0x9C, 0x23, 0x59, 0x59}},
        {{2010, 1, 1, 0, 0, 5}, 0xD79D, {0xD7, 0x9D, 0x00, 0x00, 0x05}},
        {{2012, 2, 29, 12, 34, 56}, 0xDAB2, {0xDA, 0xB2, 0x12, 0x34, 0x56}},
        {{2038, 4, 22, 23, 59, 59}, 0xFFFF, {0xFF, 0xFF, 0x23, 0x59, 0x59}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mjd(c.t.year, c.t.month, c.t.day), c.mjd);
        uint8_t field[5];
        encodeTime(c.t, field);
        EXPECT_EQ(Bytes(field, field + 5), c.field) << "MJD " << c.mjd;
    }
}

TEST(Time, EveryMjdRoundTripsAndDaysFollowEachOther)
{
    int y, m, d;
    dateOfMjd(0, &y, &m, &d);
    // Walks through all the day numbers the field can hold. The round trip alone would pass if
    // both functions shared an error, so each date must also follow the previous one in the
    // calendar.
    for (int n = 1; n <= 0xFFFF; n++) {
        int py = y, pm = m, pd = d;
        dateOfMjd(n, &y, &m, &d);
        ASSERT_EQ(mjd(y, m, d), n);
        const bool nextDay = y == py && m == pm && d == pd + 1;
        const bool nextMonth = y == py && m == pm + 1 && d == 1;
        const bool nextYear = y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31;
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << y << "-" << m << "-" << d;
    }
}

TEST(Time, AddSecondsCrossesDaysMonthsAndYears)
{
    // The row with -1 has to borrow from the day and month. In the last row, 29 February 2024 is
    // already past, so 365 days lead to 1 April 2025 and 366 to 2 April.
    struct Case {
        DateTime from;
        int64_t seconds;
        DateTime to;
    } cases[] = {
        {{2009, 12, 31, 23, 59, 59}, 6, {2010, 1, 1, 0, 0, 5}},
        {{2010, 2, 28, 23, 59, 59}, 1, {2010, 3, 1, 0, 0, 0}},
        {{2012, 2, 28, 23, 59, 59}, 1, {2012, 2, 29, 0, 0, 0}},
        {{2012, 3, 1, 0, 0, 0}, -1, {2012, 2, 29, 23, 59, 59}},
        {{2024, 4, 1, 21, 0, 0}, 86400 * 366, {2025, 4, 2, 21, 0, 0}},
    };
    for (const Case& c : cases) {
        const DateTime r = addSeconds(c.from, c.seconds);
        // Day and time of day are compared separately, so a result of 24:00:00 would not pass for
        // midnight of the next day.
        EXPECT_EQ(mjd(r.year, r.month, r.day), mjd(c.to.year, c.to.month, c.to.day));
        EXPECT_EQ(r.hour * 3600 + r.minute * 60 + r.second, c.to.hour * 3600 + c.to.minute * 60 + c.to.second);
    }
}

TEST(Time, ParseDateTime)
{
    // Covers both accepted separators, the last date the field can hold, and text that is cut
    // short or has something after the seconds. Only the return value is checked.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024-04-01 21:00:00", true},
        {"2024-04-01T21:00:00", true},
        {"2012-02-29 12:34:56", true},
        {"2038-04-22 23:59:59", true},
        {"2038-04-23 00:00:00", false},   // past the 16-bit MJD
        {"2011-02-29 00:00:00", false},
        {"2024-13-01 00:00:00", false},
        {"2024-04-01 24:00:00", false},
        {"2024-04-01 21:00", false},
        {"2024-04-01 21:00:00x", false},
        {"2024-04-01_21:00:00", false},
        {"", false},
    };
    for (const Case& c : cases) {
        DateTime t{};
        EXPECT_EQ(parseDateTime(c.text, &t), c.valid) << c.text;
    }
}
