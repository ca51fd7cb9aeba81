#pragma once
#include "packet.h"
#include "pids.h"

#include <cstdint>

// Sections of the broadcast's tables (ISO/IEC 13818-1, 2.4.4), gathered from their packets.

// section_length of a table section, and of one on the EIT's PID, which may be longer.
constexpr int maxSectionLength = 1021;
constexpr int maxEitSectionLength = 4093;
// table_id and section_length come before the section_length's bytes.
constexpr int sectionHeaderSize = 3;

constexpr int crcSize = 4;

// table_id of the PAT and of the PMT sections.
constexpr int patTableId = 0x00;
constexpr int pmtTableId = 0x02;
// table_id of the SI tables of this transport stream (ETSI EN 300 468, 5.1.3): NIT, SDT and EIT
// present/following.
constexpr int nitActualTableId = 0x40;
constexpr int sdtActualTableId = 0x42;
constexpr int eitPresentFollowingTableId = 0x4E;
// table_id of the time sections (ARIB STD-B10): TDT and TOT; and of the stuffing table.
constexpr int tdtTableId = 0x70;
constexpr int stuffingTableId = 0x72;
constexpr int totTableId = 0x73;
// section_length of a TDT: its UTC_time and nothing more.
constexpr int tdtLength = 5;

// The big-endian 16 bits at p.
inline int word(const unsigned char* p) { return p[0] << 8 | p[1]; }

// section_length of the section at p, 12 bits.
inline int sectionLengthOf(const unsigned char* section) { return word(section + 1) & 0x0FFF; }

// Whether the packet at p starts a section of table_id tableId at byte 5: payload_unit_start_indicator
// 1, no adaptation field, a pointer_field of 0. A one-packet walk reads no other packet: its bytes
// would spell a section that no table sent.
inline bool startsTableAtByte5(const unsigned char* p, int tableId)
{
    return payloadUnitStartIndicator(p) && adaptationFieldControl(p) == 1 && p[4] == 0 && p[5] == tableId;
}

// Calls visit(program_number, PID) for each entry of a whole PAT section of size bytes.
template <class Visit>
void forEachPatEntry(const unsigned char* section, int size, Visit visit)
{
    constexpr int firstEntry = 8;   // after the long header
    constexpr int entrySize = 4;
    for (int at = firstEntry; at + entrySize <= size - crcSize; at += entrySize)
        visit(word(section + at), word(section + at + 2) & 0x1FFF);
}

// section_length of the shortest PMT: up to program_info_length, and the CRC_32.
constexpr int minPmtLength = 13;

// The PCR_PID of a whole PMT section (2.4.4.8).
inline int pcrPidOf(const unsigned char* section) { return word(section + 8) & 0x1FFF; }

// Calls visit(stream_type, elementary_PID) for each element of a whole PMT section of size bytes, in
// section order; a section too short for a PMT has none, and the loop stops at an element that would
// overrun the CRC_32.
template <class Visit>
void forEachPmtElement(const unsigned char* section, int size, Visit visit)
{
    constexpr int firstElement = 12;   // after program_info_length, before its loop
    constexpr int elementHeadSize = 5; // stream_type, elementary_PID, ES_info_length
    if (size - sectionHeaderSize < minPmtLength)
        return;
    const auto lengthAt = [section](int at) { return word(section + at) & 0x0FFF; };
    const int crc = size - crcSize;
    for (int at = firstElement + lengthAt(10); at + elementHeadSize <= crc;) {
        const int next = at + elementHeadSize + lengthAt(at + 3);
        if (next > crc)
            break;
        visit(section[at], word(section + at + 1) & 0x1FFF);
        at = next;
    }
}

// Calls visit(PID) for the PCR_PID and then each elementary_PID of a whole PMT section of size bytes,
// in section order; a section too short for a PMT names nothing, and the null PID is never named.
template <class Visit>
void forEachPmtPid(const unsigned char* section, int size, Visit visit)
{
    if (size - sectionHeaderSize < minPmtLength)
        return;
    if (pcrPidOf(section) != nullPid)
        visit(pcrPidOf(section));
    forEachPmtElement(section, size, [&visit](int, int pid) {
        if (pid != nullPid)
            visit(pid);
    });
}

// How a packet stands to the one before it on its PID (2.4.3.3): the one continuity rule of the drop
// check and of the gatherer.
enum class CounterStep : uint8_t {
    follows,   // payload with the next counter, the first packet seen, or one whose discontinuity_indicator is set
    repeat,    // the first repeat of the packet before: the same again, to pass over
    gap,       // payload with any other counter: packets were lost
    damaged,   // flagged with transport_error_indicator: nothing of it is believed, its counter included
    none,      // no payload: no counter moves, but a discontinuity_indicator sets the one the next follows
};

// A PID's continuity state in a byte: the last counter and two flags; 0 knows of no packet.
namespace counterState {
constexpr uint8_t counter = 0x0F;
constexpr uint8_t seen = 0x10;
constexpr uint8_t repeated = 0x20;   // the last packet came twice
}

// The step of a packet from its PID's state, which it moves on. A damaged packet moves nothing, so the
// next one is judged against the last sound packet: one that does not follow it is a gap.
inline CounterStep counterStep(uint8_t& state, const unsigned char* packet)
{
    if (transportErrorIndicator(packet))
        return CounterStep::damaged;
    const uint8_t counter = static_cast<uint8_t>(continuityCounter(packet));
    if (!packetHasPayload(packet)) {
        if (discontinuityIndicator(packet))
            state = static_cast<uint8_t>(counterState::seen | counter);
        return CounterStep::none;
    }
    const uint8_t was = state;
    state = static_cast<uint8_t>(counterState::seen | counter);
    if ((was & counterState::seen) == 0 || counter == ((was + 1) & counterState::counter))
        return CounterStep::follows;
    if (discontinuityIndicator(packet))
        return CounterStep::follows;
    if (counter == (was & counterState::counter) && (was & counterState::repeated) == 0) {
        state |= counterState::repeated;
        return CounterStep::repeat;
    }
    return CounterStep::gap;
}

// CRC_32 of the PSI sections (annex A): a section with its own CRC_32 yields 0.
uint32_t crc32(const unsigned char* bytes, int size);

// Whether a whole TDT or TOT section of size bytes counts: a TDT of section_length 5, a TOT of
// section_length 9 or more with a correct CRC_32.
bool timeSectionCounts(const unsigned char* section, int size);

// Taker of the sections that a gatherer completes.
class SectionSink {
public:
    // A whole section of size bytes (its header and CRC_32 included) that came on pid and counts.
    virtual void take(int pid, const unsigned char* section, int size) = 0;

protected:
    ~SectionSink() = default;
};

// Room for a section in progress on every PID: 8 MiB, of which only the pushed PIDs' pages are ever
// touched. Too big for a stack, so its owner keeps it in static storage and lends it to one gatherer.
struct SectionStore {
    unsigned char section[pidCount][sectionHeaderSize + maxSectionLength];
    unsigned char eitSection[sectionHeaderSize + maxEitSectionLength];
};

// Joins the sections of each PID across its packets, as the standard lays them out, and hands on
// each one that counts: complete, section_syntax_indicator 1, current_next_indicator 1, a correct
// CRC_32 and a section_length of at least 9. Only packets with a payload are read, in continuity
// order (counterStep): the first repeat of a packet is passed over; a lost packet, or one flagged
// with transport_error_indicator (which is not read), ends the PID's section in progress.
// It starts with nothing in progress, and keeps its sections in progress in the store it is given.
class SectionGatherer {
public:
    SectionGatherer(SectionStore& store, SectionSink& sink) : store(store), sink(sink) {}
    SectionGatherer(const SectionGatherer&) = delete;
    SectionGatherer& operator=(const SectionGatherer&) = delete;

    // Hands on the TDT and TOT sections of pid as well, whose section_syntax_indicator is 0: a TDT
    // (section_length 5, no CRC_32) when complete, a TOT when complete with a correct CRC_32. A user
    // that reads the broadcast time opts in; the rule above stays for every other section.
    void takeTimeSections(int pid) { timeSectionPid = pid; }
    // Forgets every section in progress.
    void reset();
    // Reads one packet of 188 bytes or more (only the first 188 count).
    void push(const unsigned char* packet);

private:
    enum class Fill { partial, complete, dropped };
    // Adds bytes from *at up to end to pid's section, up to its end; *at moves past what was taken.
    Fill fill(int pid, const unsigned char** at, const unsigned char* end);

    SectionStore& store;
    SectionSink& sink;
    int timeSectionPid = -1;            // the PID whose TDT and TOT count; -1: none
    uint16_t gathered[pidCount] = {};   // bytes of each PID's section in progress; 0: none
    uint8_t counters[pidCount] = {};    // each PID's continuity state
};
