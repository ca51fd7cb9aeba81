#pragma once
#include "tsbuild.h"

// The first service's elementary streams.
inline const std::vector<tsbuild::Elementary> firstStreams = {{0x02, 0x0111, {}}, {0x0F, 0x0112, {}}};

// The time packet that ends each second from 2026-12-16 21:00:00: a TOT every fifth second, else a TDT.
inline void secondEnds(tsbuild::Stream& s, int second)
{
    const tsbuild::DateTime at = tsbuild::addSeconds({2026, 12, 16, 21, 0, 0}, second);
    if (second % 5 == 0)
        s.tot(at);
    else
        s.tdt(at);
}

// A small multiplex: network PID, three HD services, a one-segment service; the first service's PMT
// is firstPmt when given. Appended to s, in its packet length and tails.
inline tsbuild::Stream& broadcast(tsbuild::Stream& s, int seconds, const tsbuild::Bytes& firstPmt = {})
{
    for (int second = 0; second < seconds; second++) {
        for (int tenth = 0; tenth < 10; tenth++) {
            s.pat(0x7FE0, {{0, 0x0010}, {0x5C38, 0x01F0}, {0x5C39, 0x01F1}, {0x5C3A, 0x01F2}, {0x5C3B, 0x1FC8}});
            if (firstPmt.empty())
                s.pmt(0x01F0, 0x5C38, 0x01FF, firstStreams);
            else
                s.section(0x01F0, firstPmt);
            s.pmt(0x01F1, 0x5C39, 0x01EF, {{0x02, 0x0121, {}}, {0x0F, 0x0122, {}}});
            s.pmt(0x01F2, 0x5C3A, 0x01DF, {{0x02, 0x0131, {}}});
            s.pmt(0x1FC8, 0x5C3B, 0x1FCF, {{0x1B, 0x1FCA, {}}});
            s.payload(0x0111, 3).payload(0x0112).payload(0x01FF).payload(0x0121, 2).payload(0x0122);
            s.payload(0x01EF).payload(0x0131).payload(0x01DF).payload(0x1FCA).payload(0x1FCF);
            s.payload(0x0010).null();
        }
        secondEnds(s, second);
    }
    return s;
}

inline tsbuild::Stream broadcast(int seconds, int packetLength = 188, const tsbuild::Bytes& firstPmt = {})
{
    tsbuild::Stream s(packetLength);
    return broadcast(s, seconds, firstPmt);
}

// The first service's PMT over two packets, with a programme descriptor whose bytes lie in the second
// packet where a packet that starts a PMT has its PCR_PID (bytes 13 and 14: pid) and its
// program_info_length (bytes 15 and 16: 0xFFF, which ends a walk there).
inline tsbuild::Bytes pmtWhoseSecondPacketSpells(int pid)
{
    constexpr size_t firstPacketBytes = 183;   // of the section, after the header and the pointer_field
    constexpr size_t bodyAt = 14;              // the first descriptor's body in the section
    tsbuild::Bytes body(200, 0x00);
    const size_t at = firstPacketBytes + (13 - 4) - bodyAt;
    body[at] = static_cast<uint8_t>(0xE0 | pid >> 8);
    body[at + 1] = static_cast<uint8_t>(pid);
    body[at + 2] = body[at + 3] = 0xFF;
    return tsbuild::pmtSection(0x5C38, 0x01FF, firstStreams, tsbuild::descriptor(0xC1, body));
}

// The PID that a walk reads as the PCR_PID of a packet that starts section: the low 13 bits of its
// bytes 8 and 9 (in a NIT: network_descriptors_length).
inline int pcrPidSpelledBy(const tsbuild::Bytes& section) { return (section[8] << 8 | section[9]) & 0x1FFF; }

// The 188-byte packets of s, those on pid flagged with transport_error_indicator: all of them, or the
// first alone.
inline tsbuild::Stream flagged(const tsbuild::Stream& s, int pid, bool firstOnly)
{
    tsbuild::Bytes bytes = s.bytes();
    for (size_t at = 0; at < bytes.size(); at += tsbuild::packetSize)
        if (((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]) == pid) {
            bytes[at + 1] |= 0x80;
            if (firstOnly)
                break;
        }
    return tsbuild::Stream().raw(bytes);
}

// The 188-byte packets of s, each PAT packet behind an adaptation field of its flags alone, as the
// standard allows.
inline tsbuild::Stream patsBehindAnAdaptationField(const tsbuild::Stream& s)
{
    const tsbuild::Bytes bytes = s.bytes();
    tsbuild::Stream out;
    for (size_t at = 0; at < bytes.size(); at += tsbuild::packetSize) {
        tsbuild::Bytes p(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + tsbuild::packetSize));
        if (((p[1] & 0x1F) << 8 | p[2]) == 0) {
            p[3] |= 0x30;
            p.insert(p.begin() + 4, {0x01, 0x00});   // adaptation_field_length, the flags
            p.resize(tsbuild::packetSize);           // past the section lay stuffing
        }
        out.raw(p);
    }
    return out;
}
