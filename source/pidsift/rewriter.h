#pragma once
#include "follow.h"
#include "piece.h"
#include "pids.h"

#include <cstdint>

struct StartServices;

// Rewrites the tables that name services to the services the copy keeps, packet by packet, so that a
// player finds in the copy only what it holds (ISO/IEC 13818-1 2.4.4, ETSI EN 300 468 5.2):
// - each PAT section names the kept services, in its own order, and then the network PID; its header
//   stays, its CRC_32 is made anew; it goes out where its last input packet was, and an input PAT
//   packet that completed no sound section (damaged) gives the latest rewritten PAT again;
// - each SDT actual section keeps the kept services' loops, its CRC_32 made anew; an SDT other and a
//   BAT are dropped, and so is an SDT actual that is not sound, as its loops cannot be told apart;
// - an EIT section of another service, or of another transport stream, is dropped; a kept service's
//   passes byte for byte, its CRC_32 right or not, as the recording has it;
// - any other section on these PIDs passes.
// Its packets carry a continuity counter of its own on each PID, which never breaks. Where nothing was
// taken out, its packets hold the input's payload as it was; where sections were, the kept ones are
// packed again one after another. A kept service is one whose PMT PID the copy writes (and, when the
// services are listed by id, one of those): they are taken from the start's services and from each PAT.
class TableRewriter {
public:
    // PIDs whose packets it makes: the PAT's, the SDT's and the EIT's (ARIB STD-B10 carries EIT on
    // 0x0012, 0x0026 and 0x0027).
    static constexpr int lastPid = 0x0027;
    static bool rewrites(int pid) { return pid <= lastPid && slotOf(pid) >= 0; }

    // Starts with nothing in progress and the kept services of the start: those of services whose PMT PID
    // follower writes, and that serviceIds (a counted list) holds, when given.
    void start(const StartServices& services, const int* serviceIds, const Follower& follower);
    // Writes into piece what the copy keeps of the packet (of length bytes) of a rewritten PID; false
    // when a write failed.
    bool packet(const unsigned char* packet, int length, PacketSink& piece, const Follower& follower);
    // Writes out what is held of sections packed again: at the end of the copy.
    bool finish(PacketSink& piece);

private:
    static constexpr int slotCount = 5;
    static constexpr int dataSize = 184;          // a packet's payload
    static constexpr int heldSize = 3 + 1021;     // a PAT or SDT section
    static int slotOf(int pid)
    {
        switch (pid) {
        case patPid: return 0;
        case sdtPid: return 1;
        case eitPid: return 2;
        case 0x0026: return 3;
        case 0x0027: return 4;
        default: return -1;
        }
    }

    enum class Action : uint8_t { none, header, pass, hold, drop };
    // One PID: its input's continuity state, its section in progress, and the packet being packed.
    struct Slot {
        int pid = 0;
        uint8_t counterIn = 0;     // counterState of the input
        uint8_t counterOut = 0;    // the next continuity_counter of its own
        Action action = Action::none;
        int size = 0;              // the section's size, once its header is in
        int have = 0;              // its bytes read so far
        unsigned char head[5];     // table_id to the table_id_extension: what decides
        unsigned char held[heldSize];
        unsigned char data[dataSize];
        int dataLength = 0;
        int startAt = -1;          // where the first section that starts in the packet begins; -1: none
    };

    const unsigned char* consume(Slot& slot, const unsigned char* at, const unsigned char* end);
    void decide(Slot& slot);
    void complete(Slot& slot);
    // The section in progress is cut short (a lost or damaged packet).
    void lose(Slot& slot);
    void flush(Slot& slot);
    void rewritePat(const unsigned char* section, int size);
    void rewriteSdt(const unsigned char* section, int size);
    void packSection(Slot& slot, const unsigned char* bytes, int n);
    void packStart(Slot& slot);
    void pack(Slot& slot, const unsigned char* bytes, int n);
    void emit(Slot& slot);
    bool kept(int serviceId) const { return keptIds[serviceId >> 3] & (1 << (serviceId & 7)); }
    void keep(int serviceId) { keptIds[serviceId >> 3] = static_cast<uint8_t>(keptIds[serviceId >> 3] | 1 << (serviceId & 7)); }

    Slot slots[slotCount];
    uint8_t keptIds[0x10000 / 8] = {};
    const int* serviceIds = nullptr;
    const Follower* follower = nullptr;
    PacketSink* piece = nullptr;
    const unsigned char* tail = nullptr;   // the 16 bytes after the input packet's 188, for 204-byte copies
    int packetLength = shortPacket;
    bool written = true;
    bool patPacked = false;               // the packet being read gave a rewritten PAT section
    unsigned char latestPatSection[heldSize];
    int latestPatSize = 0;
    unsigned char scratch[heldSize];      // a section being rewritten
};
