#pragma once
#include "packet.h"
#include "pids.h"
#include "section.h"
#include "utctime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds MPEG-2 transport-stream packets (ISO/IEC 13818-1) and the PSI/SI sections an ISDB-T
// multiplex carries (ARIB STD-B10, ETSI EN 300 468), for test fixtures and sample recordings.
//
// The numbers of the standards (PIDs, table ids, the sync byte), the CRC_32 and the calendar come from
// the stream rules (source/stream) that the programs follow.
//
// A fixture in a few lines:
//     tsbuild::Stream s;                                   // 188-byte packets; Stream(204) for 204
//     s.pat(0x7FE0, {{0, 0x0010}, {0x5C38, 0x01F0}})
//      .pmt(0x01F0, 0x5C38, 0x01FF, {{0x02, 0x0111, {}}, {0x0F, 0x0112, {}}})
//      .tot({2012, 2, 29, 12, 34, 56})
//      .payload(0x0111, 3)
//      .null();
//     s.write("/tmp/x.ts");
namespace tsbuild {

using Bytes = std::vector<uint8_t>;

constexpr int packetSize = shortPacket;        // a transport-stream packet
constexpr int parityPacketSize = longPacket;   // the same followed by its 16 Reed-Solomon parity bytes
constexpr int parityBytes = parityPacketSize - packetSize;
constexpr int maxPayload = packetSize - 4;
using ::syncByte;

// PIDs with a fixed meaning.
namespace pid {
constexpr int pat = patPid;
constexpr int nit = nitPid;
constexpr int sdt = sdtPid;
constexpr int eit = eitPid;
constexpr int time = timePid;  // TDT and TOT
constexpr int null = nullPid;
}

// table_id values.
namespace table {
constexpr int pat = patTableId;
constexpr int pmt = pmtTableId;
constexpr int nitActual = nitActualTableId;
constexpr int sdtActual = sdtActualTableId;
constexpr int eitPresentFollowing = eitPresentFollowingTableId;
constexpr int tdt = tdtTableId;
constexpr int stuffing = stuffingTableId;
constexpr int tot = totTableId;
}

// CRC_32 of PSI sections (ISO/IEC 13818-1 annex A): a section with its CRC_32 yields 0.
using ::crc32;

// A broadcast date and time, as the clock shows it (ISDB-T carries Japan time).
using ::DateTime;

// Modified Julian Date of a Gregorian date (MJD 0 is 17 November 1858).
int mjd(int year, int month, int day);
// The Gregorian date of an MJD.
void dateOfMjd(int mjd, int* year, int* month, int* day);
// The date-time that lies seconds later (earlier when negative).
DateTime addSeconds(const DateTime& t, int64_t seconds);
// The 40-bit UTC_time field: MJD in 16 bits, then hour, minute and second as two BCD digits each.
void encodeTime(const DateTime& t, uint8_t out[5]);
// Reads "YYYY-MM-DD HH:MM:SS" (or with a T between date and time): false unless it is a valid
// date-time that a 16-bit MJD can carry (1858-11-17 to 2038-04-22).
bool parseDateTime(const char* text, DateTime* t);

// Text in the 8-unit code of ARIB STD-B24, as SI names and texts carry it, from UTF-8: ASCII letters, digits
// and signs in the alphanumeric set (after LS1), spaces (also U+3000) as SP, hiragana in GR (the hiragana set),
// katakana, the prolonged sound mark and the middle dot from the kanji set (after LS0); any other character
// becomes the geta mark (U+3013) of the kanji set. The section builders below write their names with it.
Bytes aribText(const std::string& utf8);

// A descriptor: tag, length, body (at most 255 bytes).
Bytes descriptor(int tag, const Bytes& body);
// stream_identifier_descriptor: the component tag of an elementary stream.
Bytes streamIdentifier(int componentTag);

// One PAT entry; program number 0 names the network PID.
struct PatEntry {
    int programNumber;
    int pid;
};

// One elementary stream of a PMT.
struct Elementary {
    int streamType;     // e.g. 0x02 MPEG-2 video, 0x1B H.264, 0x0F AAC audio, 0x06 captions, 0x0D data
    int pid;
    Bytes descriptors;  // the ES_info loop
};

// One service, as the NIT and SDT list it.
struct Service {
    int serviceId;
    int serviceType;    // 0x01 digital television, 0xC0 data (one-segment)
    std::string provider;   // UTF-8, written with aribText
    std::string name;
};

// One event of the EIT present/following.
struct Event {
    int eventId;
    DateTime start;
    int durationSeconds;   // negative: not known yet (all ones on the air)
    std::string name;      // UTF-8, written with aribText
    std::string text;
    // UTF-8: the item of extended event descriptors that follow the short one, as many as it takes
    // (a long one makes the section span several packets); empty: none.
    std::string extended = {};
};

// A long-form section: header (section_syntax_indicator 1), body, CRC_32. reservedFutureUse is
// the bit after section_syntax_indicator: 0 in PAT and PMT, 1 in the SI tables.
Bytes longSection(int tableId, int extension, int version, int sectionNumber, int lastSectionNumber,
                  const Bytes& body, bool reservedFutureUse);
Bytes patSection(int transportStreamId, const std::vector<PatEntry>& entries, int version = 0);
Bytes pmtSection(int programNumber, int pcrPid, const std::vector<Elementary>& streams,
                 const Bytes& programInfo = {}, int version = 0);
// NIT actual: network name, one transport stream with a service list.
Bytes nitSection(int networkId, const std::string& networkName, int transportStreamId,
                 const std::vector<Service>& services, int version = 0);
// SDT actual: a service descriptor for each service.
Bytes sdtSection(int transportStreamId, int originalNetworkId, const std::vector<Service>& services,
                 int version = 0);
// EIT present/following of one service: section 0 is the present event, 1 the following.
Bytes eitSection(int serviceId, int transportStreamId, int originalNetworkId, int sectionNumber,
                 const Event& event, int version = 0);
// The same section with no event: a service that has nothing more to show.
Bytes eitEmptySection(int serviceId, int transportStreamId, int originalNetworkId, int sectionNumber,
                      int version = 0);
// TDT: table_id 0x70, section_length 5, the time, no CRC_32.
Bytes tdtSection(const DateTime& t);
// TOT: table_id 0x73, the time, a descriptor loop, CRC_32.
Bytes totSection(const DateTime& t, const Bytes& descriptors);
// The local_time_offset_descriptor Japanese broadcasts send: country JPN, offset zero, since
// the time fields already carry Japan time.
Bytes japanTimeOffset();

// The 4-byte header. adaptationControl: 1 payload only, 2 adaptation field only, 3 both.
void putHeader(uint8_t* p, int pid, bool unitStart, int adaptationControl, int continuity);
// A whole 188-byte packet with size (0 to 184) payload bytes; a shorter payload is preceded by an
// adaptation field of stuffing so that it ends the packet.
void fillPacket(uint8_t* p, int pid, bool unitStart, int continuity, const uint8_t* payload, int size);
// The same with a PCR (base in 90 kHz units, 33 bits; extension 0 to 299) in the adaptation
// field; size at most 176. A size of 0 makes an adaptation-field-only packet, which takes no
// continuity step.
void fillPcrPacket(uint8_t* p, int pid, bool unitStart, int continuity, uint64_t pcrBase,
                   int pcrExtension, const uint8_t* payload, int size);
// A packet that starts a section: pointer_field 0, then the section's first bytes (at most 183;
// the number taken is the result), then 0xFF stuffing.
int fillSection(uint8_t* p, int pid, int continuity, const uint8_t* section, size_t size);
// A packet that carries a section on: its next bytes (at most 184; the number taken is the
// result), then 0xFF stuffing.
int fillSectionRest(uint8_t* p, int pid, int continuity, const uint8_t* rest, size_t size);
// A null packet (PID 0x1FFF), payload all 0xFF.
void fillNullPacket(uint8_t* p);
// Bytes 188 to 203: the RS(204,188) parity of bytes 0 to 187, as a terrestrial receiver's
// outer code (shortened RS(255,239), field polynomial x^8+x^4+x^3+x^2+1); its first byte is
// 0x47 as often as any other value.
void putParity(uint8_t* p);
// Bytes 188 to 203 as receivers that put other data there write them (transmission data, a
// parity of their own): 16 bytes of a pseudo-random sequence, any value, 0x47 as often as any
// other. state steps on, so a seed gives the same tails again.
void putRandomTail(uint8_t* p, uint64_t* state);

// Continuity counters, one for each PID, starting at 0.
class Continuity {
public:
    Continuity();
    // The counter for the next packet with payload on pid; steps it on.
    int next(int pid);
    // The counter the next packet on pid would take, without stepping.
    int peek(int pid) const { return counter[pid & 0x1FFF]; }

private:
    uint8_t counter[0x2000];
};

// A stream being built in memory, packet after packet.
class Stream {
public:
    // packetLength: 188 or 204 (then each packet gets its parity).
    explicit Stream(int packetLength = packetSize);
    // From here on, 204-byte packets end in random bytes drawn from seed (putRandomTail), not
    // their parity.
    Stream& randomTails(uint64_t seed);

    // A section on pid: pointer_field 0 in the first packet (payload_unit_start 1), 0xFF
    // stuffing after its end; a section longer than 183 bytes goes on in the next packets.
    Stream& section(int pid, const Bytes& section);
    Stream& pat(int transportStreamId, const std::vector<PatEntry>& entries);
    Stream& pmt(int pmtPid, int programNumber, int pcrPid, const std::vector<Elementary>& streams,
                const Bytes& programInfo = {});
    Stream& tdt(const DateTime& t);
    Stream& tot(const DateTime& t);
    // count packets on pid with 184 payload bytes of fill.
    Stream& payload(int pid, int count = 1, uint8_t fill = 0xA5);
    Stream& null(int count = 1);
    // A packet given as its first 188 bytes, taken as they are (continuity included).
    Stream& packet(const uint8_t* p);
    // Bytes outside the packet structure: leading junk, a cut-off tail.
    Stream& raw(const Bytes& bytes);

    const Bytes& bytes() const { return data; }
    int packetLength() const { return length; }
    Continuity& continuity() { return counters; }
    // Creates or empties path and writes the stream: false on any failure.
    bool write(const std::string& path) const;

private:
    uint8_t* grow();
    void finish(uint8_t* p);

    Bytes data;
    int length;
    Continuity counters;
    bool randomTail = false;
    uint64_t tailState = 0;
};

// Writes data to path, replacing it (or appending to it): false on any failure, also one that
// shows only when the file is closed.
bool writeFile(const std::string& path, const Bytes& data, bool append = false);
// The whole of a file; empty when it cannot be read.
Bytes readFile(const std::string& path);

}
