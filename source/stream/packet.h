#pragma once
#include <cstdint>

// Transport-stream packets (ISO/IEC 13818-1, 2.4.3): 188 bytes, or 204 (188 followed by 16 more, the
// Reed-Solomon parity or whatever else a receiver puts there).
constexpr int shortPacket = 188;
constexpr int longPacket = 204;
constexpr unsigned char syncByte = 0x47;

// Bytes that framing the first packet of a pass may read: two 204-byte packets and the sync byte after.
constexpr int firstPacketSpan = 2 * longPacket + 1;

// The length of the packet whose sync byte is at p, left bytes of the input lying from p on (p holds
// at least 205 of them, firstPacketSpan when last is 0, or all when fewer are left): 188 or 204 when
// the sync byte that follows it confirms that length, or the end of the input does; 0 when p holds no
// sync byte, none confirms it, or fewer than 188 bytes are left (a packet cut off). After a 204-byte
// packet (last) 204 goes first, and the end of the input confirms it too, so that a 0x47 opening the
// 16 tail bytes does not cut a packet short; else 188 goes first. With no length settled yet (last 0)
// and a sync byte at both 188 and 204, the tail's 0x47 is told from a packet's by the next one: 204
// when a sync byte stands at 408 and none at 376. Inline: it runs for every packet.
inline int packetLengthAt(const unsigned char* p, int64_t left, int last)
{
    if (left < shortPacket || p[0] != syncByte)
        return 0;
    const bool syncAt204 = left > longPacket && p[longPacket] == syncByte;
    if (last == longPacket && (syncAt204 || left == longPacket))
        return longPacket;
    if (left == shortPacket || p[shortPacket] == syncByte) {
        if (last == 0 && syncAt204 && left >= firstPacketSpan && p[2 * longPacket] == syncByte &&
            p[2 * shortPacket] != syncByte)
            return longPacket;
        return shortPacket;
    }
    return syncAt204 ? longPacket : 0;
}

// The fields of the packet header at p, by their names in the standard.
inline int packetPid(const unsigned char* p) { return (p[1] & 0x1F) << 8 | p[2]; }
inline bool transportErrorIndicator(const unsigned char* p) { return p[1] & 0x80; }
inline bool payloadUnitStartIndicator(const unsigned char* p) { return p[1] & 0x40; }
inline int scramblingControl(const unsigned char* p) { return p[3] >> 6; }
inline int adaptationFieldControl(const unsigned char* p) { return (p[3] >> 4) & 3; }
inline bool packetHasPayload(const unsigned char* p) { return p[3] & 0x10; }
inline int continuityCounter(const unsigned char* p) { return p[3] & 0x0F; }

// transport_scrambling_control of a payload in the clear; 10 and 11 are the even and the odd key
// (ARIB STD-B25), 01 is reserved.
constexpr int notScrambled = 0;

// Whether a packet carries a scrambled payload: a payload, and transport_scrambling_control 10 or 11.
inline bool payloadScrambled(const unsigned char* p) { return (p[3] & 0x90) == 0x90; }

// Whether a packet says its continuity_counter starts anew: an adaptation field, its length not 0,
// discontinuity_indicator 1.
inline bool discontinuityIndicator(const unsigned char* packet)
{
    return (packet[3] & 0x20) && packet[4] > 0 && (packet[5] & 0x80);
}

// Decoded packet header (2.4.3.2).
struct packHead {
    uint8_t syncByte;
    uint8_t errorIndicator;     // transport_error_indicator
    uint8_t unitStart;          // payload_unit_start_indicator
    uint8_t priority;           // transport_priority
    int32_t pid;                // PID, 13 bits
    uint8_t scrambling;         // transport_scrambling_control, 2 bits
    uint8_t adaptationControl;  // adaptation_field_control, 2 bits
    uint8_t continuity;         // continuity_counter, 4 bits
    uint8_t pointerField;       // byte 4 whole
};

// Every field of the header at p.
inline void packetHeader(const unsigned char* p, packHead* head)
{
    head->syncByte = p[0];
    head->errorIndicator = transportErrorIndicator(p);
    head->unitStart = payloadUnitStartIndicator(p);
    head->priority = (p[1] >> 5) & 1;
    head->pid = packetPid(p);
    head->scrambling = static_cast<uint8_t>(scramblingControl(p));
    head->adaptationControl = static_cast<uint8_t>(adaptationFieldControl(p));
    head->continuity = static_cast<uint8_t>(continuityCounter(p));
    head->pointerField = p[4];
}
