#pragma once
#include "tsbuild.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A sample ISDB-T recording: three HD services (PMT PIDs 0x01F0, 0x01F1, 0x01F2), a one-segment
// service (PMT PID 0x1FC8) and the network PID 0x0010, at 16.84 Mbit/s of 188-byte packets.
// The stream is cut into 100 ms slots of 1120 packets; each slot opens with the PAT, one packet
// of SI (a TOT at every fifth second, a TDT two seconds after each, NIT and SDT once a second,
// EIT present/following three times a second, else a null packet), then the four PMTs. Two
// options make it change on the way: a layout change (a stream more, and a fourth HD service
// whose PMT ends the opening) and a schedule of programmes for the first service's EIT. A third
// makes the HD services' PMTs as long as real ones, two packets each, naming caption and data
// streams as well.
namespace tsgen {

constexpr int packetsPerSlot = 1120;
constexpr int slotsPerSecond = 10;
constexpr int maxProgrammes = 64;
constexpr int maxProgrammeSeconds = 99 * 3600 + 59 * 60 + 59;   // the most an EIT duration holds

struct Options {
    int64_t slots = 600;          // stream length in 100 ms slots
    int64_t maxPackets = -1;      // a limit in packets as well, when not negative
    int packetLength = tsbuild::packetSize;
    tsbuild::DateTime start{2024, 4, 1, 21, 0, 0};
    int64_t junk = 0;             // bytes before the first packet, none of them 0x47
    int tail = 0;                 // bytes of one more packet after the last whole one
    uint64_t seed = 1;
    int64_t changeSlot = -1;      // the slot that opens the later layout, when not negative
    std::vector<int> programmes;  // the first service's programme lengths in seconds, when any
    bool fullTables = false;      // HD PMTs of two packets, with caption and data streams
};

// Produces the recording block by block, so that any length takes constant memory.
class Generator {
public:
    explicit Generator(const Options& options);

    // Fills buf (cap bytes) with the next bytes of the recording: their number, 0 once it is
    // complete. Blocks of whole packets are the fast way.
    size_t fill(uint8_t* buf, size_t cap);
    // The size of the whole recording in bytes.
    uint64_t size() const;

private:
    // A PID whose packets come from pre-rendered templates, one for each variant, packet of it
    // and continuity value; a PES stream (pesId) starts a PES, rendered afresh, at its first
    // packet in a slot.
    struct Source {
        int pid;
        int variants;      // sections in turn (PSI) or random payload bodies (PES)
        int packets;       // of each variant: a section longer than a packet spans more
        size_t base;       // first template in the arena
        int pesId;         // PES stream_id, 0x3C for a data carousel, 0 for PSI
        bool pcr;          // carries the PCR in its PES-start packets
        int perSlot;       // packets in each slot
        int continuity;
        int turn;
        bool started;      // its PES of this slot has begun
        bool extra;        // a stream of the full tables, whose draws come from a stream of their own
    };

    void seal(uint8_t* p) const;   // the parity of a 204-byte packet
    void renderPsi(const Source& s, int variant, const tsbuild::Bytes& section);   // a section as a variant
    void addPsi(int pid, const std::vector<tsbuild::Bytes>& sections);
    void addPes(int pid, int pesId, int perSlot, bool pcr, uint64_t& bodyState, bool extra = false);
    void addExtra(int pid, int pesId, uint64_t& bodyState);   // a stream only full tables name
    void buildSchedule();
    // The layout with full tables: the PMTs' second packets and the turns of their streams.
    std::vector<int16_t> withTables(std::vector<int16_t> layout) const;
    void prepareChange();   // what the layout change needs, ready before the first packet
    void change();          // the later layout, as its slot opens
    tsbuild::Event programme(int k) const;           // the first service's programme k, or "Close"
    tsbuild::Bytes programmeSection(int section) const;   // its EIT section of the present programme
    void followProgrammes(int64_t slot);   // the EIT of the programme on the air at slot
    void packet(uint8_t* p);
    void fromSource(uint8_t* p, Source& s);
    void pesStart(uint8_t* p, Source& s);
    void siPacket(uint8_t* p);
    void timePacket(uint8_t* p, bool tot);
    uint64_t random();
    uint64_t draw(const Source& s);   // from the random stream the source takes its choices from
    uint64_t ticks() const;   // 27 MHz clock at the current packet

    Options opt;
    int len;
    int64_t total;        // whole packets
    int64_t index = 0;    // packets made so far
    int64_t junkLeft;
    int tailLeft;
    uint64_t state;
    uint64_t junkState;
    std::vector<Source> sources;
    std::vector<uint8_t> arena;
    std::vector<int16_t> schedule;   // source of each slot position; negative: the kinds below
    std::vector<int16_t> laterSchedule;   // the same from the change on
    int timeContinuity = 0;
    int eitSource = -1, nitSource = -1, sdtSource = -1;
    std::vector<int> extras;   // the full tables' caption and data sources, taking turns
    size_t extrasOnAir = 0;    // how many of them are on the air; the fourth service's join at the change
    size_t extraTurn = 0;
    uint64_t extraState;
    uint64_t pcrOrigin;
    std::vector<int64_t> programmeStarts;   // seconds from the start, of each programme and "Close"
    int present = 0;                        // the first service's programme on the air
    uint8_t nullPacket[tsbuild::parityPacketSize];
    uint8_t stage[tsbuild::parityPacketSize];   // a packet that is handed out in parts
    int stageAt = 0;
    int stageEnd = 0;
};

// The whole recording in memory.
tsbuild::Bytes generate(const Options& options);

}
