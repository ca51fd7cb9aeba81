#pragma once
#include "countedlist.h"
#include "follow.h"
#include "keyframe.h"
#include "packet.h"
#include "piece.h"
#include "pids.h"
#include "section.h"

#include <cstdint>

// Room for what opening pieces at key frames keeps: some 200 KiB, too big for a stack, so its owner keeps
// it in static storage (untouched without -k) and lends it to one KeyFrameStart.
struct KeyFrameStore {
    // Packets held back at most while a key frame's first bytes are read.
    static constexpr int maxHeld = 256;
    // Services whose PMT section is kept for a piece's start; the packets of one section.
    static constexpr int maxTables = countedList::pmtCapacity;
    static constexpr int payloadSize = shortPacket - 4;
    static constexpr int maxSectionPackets = (1 + sectionHeaderSize + maxSectionLength + payloadSize - 1) / payloadSize;
    static constexpr int maxStartPackets = 1 + maxTables * maxSectionPackets;

    // A packet that it writes, for a piece's start or held back.
    struct Copy {
        int length;
        unsigned char bytes[longPacket];
    };
    // The latest PMT section of a service.
    struct PmtCopy {
        int pid;
        int size;
        unsigned char section[sectionHeaderSize + maxSectionLength];
    };

    uint8_t counters[pidCount];   // each table PID's latest counter written, as a counterState
    Copy pat;                     // the latest PAT packet written whose section is whole and counts
    PmtCopy pmts[maxTables];
    Copy startPackets[maxStartPackets];
    Copy held[maxHeld];
};

// Opens each piece after the first at a key frame (-k). When a cut falls, the output pass goes on
// writing the earlier piece while this watches the first kept service's video stream; the next piece
// opens at the first packet of its next key frame, with the latest PAT as written (the rewritten one
// when the tables are rewritten: the rewriter writes through this) and the latest PMT
// section of each service that PAT names put before it, their continuity counters leading into the
// packets that follow on their PIDs. Without a video stream whose key frames it knows, the cut falls
// where it fell; with no key frame within waitTenths of broadcast time, at the first PAT after them.
// It holds a few packets back while a key frame's first bytes are read, in the store it is lent.
class KeyFrameStart : public SectionSink, public PacketSink {
public:
    // What it asks of the output pass.
    class Cutter {
    public:
        // Closes the piece and opens the next: a PassResult.
        virtual int cut() = 0;

    protected:
        ~Cutter() = default;
    };

    // How long a cut waits for a key frame, in tenths of a second of broadcast time.
    static constexpr int64_t waitTenths = 50;
    // The most a piece's start puts before its key frame: the PAT and the PMT sections.
    static constexpr int maxStartBytes = KeyFrameStore::maxStartPackets * longPacket;

    explicit KeyFrameStart(KeyFrameStore& store) : store(store) {}
    KeyFrameStart(const KeyFrameStart&) = delete;
    KeyFrameStart& operator=(const KeyFrameStart&) = delete;

    // Starts a run that writes into piece and cuts through cutter, watching the video of the
    // service on keyPmtPid.
    void start(Piece* piece, Cutter* cutter, int keyPmtPid);
    // Whether a cut waits for its key frame.
    bool waiting() const { return state != State::idle; }
    // A cut falls at the packet about to be written, the clock reading tenths: it waits for the key
    // frame, or falls here when there is none to wait for (or an earlier cut still waits: that one
    // falls here, and this one waits). A PassResult.
    int cutDue(int64_t tenths);
    // A PAT packet is about to be written, the clock reading tenths: a waiting cut whose time is up
    // falls here. A PassResult.
    int patComes(int64_t tenths);
    // Whether a packet of pid, whose roles are role, goes through write: while a cut waits, every
    // packet; else those of the PAT and of the kept services' PMTs, which it keeps for a piece's start.
    bool takes(int pid, uint8_t role) const
    {
        return state != State::idle || pid == patPid || (role & pidRole::pmt);
    }
    // Writes a packet of pid, whose roles are role, into its piece: a PassResult.
    int write(int pid, uint8_t role, const unsigned char* packet, int length);
    // Writes a packet that the copy made (a rewritten table) into its piece, in its place among the
    // packets held back; false when writing failed.
    bool writeCopy(const unsigned char* bytes, std::size_t n) override;
    // The input has ended: what is held back goes into the piece, and a waiting cut is not made.
    int finish();
    // A PMT section that the latest packet of pid completed (the PAT's are read from the packets written).
    void take(int pid, const unsigned char* section, int size) override;

private:
    enum class State : uint8_t {
        idle,      // no cut waits
        watching,  // a cut waits; packets go into the earlier piece
        holding,   // and a PES that may start a key frame has begun: packets are held back
    };
    // A packet of the video while a cut waits: a PassResult.
    int video(const unsigned char* packet, int length);
    int writeOut(const unsigned char* packet, int length);
    // Keeps the packet back; a PassResult (full: what is held is written, and the packet).
    int hold(const unsigned char* packet, int length);
    // Writes what is held into the earlier piece.
    int release();
    // The key frame begins at the first packet held, or at packet when nothing is: the next piece opens.
    int open(const unsigned char* packet, int length);
    // Fills the piece's start from the latest tables.
    void takeStart();
    void addStartPackets(int pid, const unsigned char* section, int size);
    void remember(int pid, uint8_t role, const unsigned char* packet, int length);

    KeyFrameStore& store;
    Piece* piece = nullptr;
    Cutter* cutter = nullptr;
    State state = State::idle;
    int64_t cutTenths = 0;
    int keyPmtPid = -1;
    int videoPid = -1;
    KeyFrameScan scan;

    int packetLength = shortPacket;   // of the latest table packet written
    bool patSet = false;              // the store holds a PAT
    int pmtCount = 0;                 // and this many PMT sections
    int startCount = 0;               // packets of the piece's start
    int heldCount = 0;                // packets held back
};
