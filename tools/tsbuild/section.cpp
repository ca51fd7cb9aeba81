/*
 * Builds service information tables as byte vectors, ready to be cut into packets. Most builders
 * gather a body from big-endian fields, length-prefixed texts and descriptor loops, and
 * longSection puts the header before it and the CRC behind; the TDT and TOT builders lay out their
 * own shorter header. Times go out as a 16-bit day number and BCD digits, and parseDateTime uses
 * the same day number to check a date.
 */
#include "tsbuild.h"

#include <algorithm>
#include <cstdio>

namespace tsbuild {

namespace {

// Two BCD digits of v, 0 to 99.
uint8_t toBcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

void put16(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// A 12-bit loop length behind four bits of ones, then the loop.
void putLoop(Bytes& b, const Bytes& loop)
{
    put16(b, 0xF000 | static_cast<int>(loop.size() & 0x0FFF));
    b.insert(b.end(), loop.begin(), loop.end());
}

// A length byte, then the text in the 8-unit code.
void putText(Bytes& b, const std::string& utf8)
{
    const Bytes text = aribText(utf8);
    b.push_back(static_cast<uint8_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
}

// The fields of an EIT present/following section between its header and its event.
Bytes eitHead(int transportStreamId, int originalNetworkId)
{
    Bytes b;
    put16(b, transportStreamId);
    put16(b, originalNetworkId);
    b.push_back(1);   // segment_last_section_number
    b.push_back(table::eitPresentFollowing);
    return b;
}

void putCrc(Bytes& b)
{
    // Covers the bytes already in b, so nothing but the CRC may be added after this.
    const uint32_t crc = crc32(b.data(), b.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(crc >> shift));
}

}

int mjd(int year, int month, int day) { return static_cast<int>(mjdOf(DateTime{year, month, day, 0, 0, 0})); }

void dateOfMjd(int mjd, int* year, int* month, int* day)
{
    // Widened before multiplying: day 60000 is 5184000000 seconds, more than a 32-bit int holds.
    const DateTime t = dateTimeOf(int64_t{mjd} * 86400);
    *year = t.year;
    *month = t.month;
    *day = t.day;
}

DateTime addSeconds(const DateTime& t, int64_t count) { return dateTimeOf(seconds(t) + count); }

void encodeTime(const DateTime& t, uint8_t out[5])
{
    const int m = mjd(t.year, t.month, t.day);
    // Day 51544 (0xC958) at 12:34:56 gives C9 58 12 34 56.
    out[0] = static_cast<uint8_t>(m >> 8);
    out[1] = static_cast<uint8_t>(m);
    out[2] = toBcd(t.hour);
    out[3] = toBcd(t.minute);
    out[4] = toBcd(t.second);
}

// Leaves *t untouched unless the whole text passes.
bool parseDateTime(const char* text, DateTime* t)
{
    DateTime r;
    char sep = 0;
    int used = 0;
    // %n is not counted among the 7 and is reached only after the seconds, so used marks the end
    // of the match and trailing text is refused. %c takes any character, hence the test of sep.
    if (std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &r.year, &r.month, &r.day, &sep, &r.hour,
                    &r.minute, &r.second, &used) != 7 ||
        text[used] != '\0' || (sep != ' ' && sep != 'T'))
        return false;
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.hour < 0 || r.hour > 23 || r.minute < 0 ||
        r.minute > 59 || r.second < 0 || r.second > 59)
        return false;
    int y, m, d;
    // Going to a day number and back finds days the month lacks: 2023-02-30 comes back as 2 March,
    // so m differs. The range is what encodeTime's 16 bits can hold.
    const int n = mjd(r.year, r.month, r.day);
    dateOfMjd(n, &y, &m, &d);
    if (m != r.month || n < 0 || n > 0xFFFF)   // a day past the month's end rolls over
        return false;
    *t = r;
    return true;
}

Bytes descriptor(int tag, const Bytes& body)
{
    // Sized once, so that no growth path leaves the compiler guessing the bounds of the copy.
    Bytes d(2 + body.size());
    d[0] = static_cast<uint8_t>(tag);
    // The length has one byte, so body must not exceed 255 bytes.
    d[1] = static_cast<uint8_t>(body.size());
    std::copy(body.begin(), body.end(), d.begin() + 2);
    return d;
}

Bytes streamIdentifier(int componentTag)
{
    return descriptor(0x52, {static_cast<uint8_t>(componentTag)});
}

Bytes longSection(int tableId, int extension, int version, int sectionNumber, int lastSectionNumber,
                  const Bytes& body, bool reservedFutureUse)
{
    // Counts what follows the length field: 5 header bytes, the body and 4 of CRC. A PAT with one
    // entry has a 4-byte body, so 13 here and 16 bytes in all.
    const int sectionLength = static_cast<int>(5 + body.size() + 4);
    Bytes s{static_cast<uint8_t>(tableId)};
    put16(s, 0xB000 | (reservedFutureUse ? 0x4000 : 0) | (sectionLength & 0x0FFF));
    put16(s, extension);
    // The version lies in bits 1 to 5: version 3 gives 0xC7.
    s.push_back(static_cast<uint8_t>(0xC1 | (version & 0x1F) << 1));   // current_next_indicator 1
    s.push_back(static_cast<uint8_t>(sectionNumber));
    s.push_back(static_cast<uint8_t>(lastSectionNumber));
    s.insert(s.end(), body.begin(), body.end());
    putCrc(s);
    return s;
}

Bytes patSection(int transportStreamId, const std::vector<PatEntry>& entries, int version)
{
    Bytes body;
    for (const PatEntry& e : entries) {
        put16(body, e.programNumber);
        // Three reserved ones stand above the 13-bit PID: 0x100 is sent as E1 00.
        put16(body, 0xE000 | (e.pid & 0x1FFF));
    }
    return longSection(table::pat, transportStreamId, version, 0, 0, body, false);
}

Bytes pmtSection(int programNumber, int pcrPid, const std::vector<Elementary>& streams,
                 const Bytes& programInfo, int version)
{
    Bytes body;
    put16(body, 0xE000 | (pcrPid & 0x1FFF));
    putLoop(body, programInfo);
    for (const Elementary& e : streams) {
        body.push_back(static_cast<uint8_t>(e.streamType));
        put16(body, 0xE000 | (e.pid & 0x1FFF));
        putLoop(body, e.descriptors);
    }
    return longSection(table::pmt, programNumber, version, 0, 0, body, false);
}

Bytes nitSection(int networkId, const std::string& networkName, int transportStreamId,
                 const std::vector<Service>& services, int version)
{
    Bytes serviceList;
    for (const Service& s : services) {
        // Three bytes a service, so one descriptor has room for 85.
        put16(serviceList, s.serviceId);
        serviceList.push_back(static_cast<uint8_t>(s.serviceType));
    }
    Bytes transport;
    put16(transport, transportStreamId);
    put16(transport, networkId);
    putLoop(transport, descriptor(0x41, serviceList));

    Bytes body;
    putLoop(body, descriptor(0x40, aribText(networkName)));
    putLoop(body, transport);
    return longSection(table::nitActual, networkId, version, 0, 0, body, true);
}

Bytes sdtSection(int transportStreamId, int originalNetworkId, const std::vector<Service>& services,
                 int version)
{
    Bytes body;
    put16(body, originalNetworkId);
    body.push_back(0xFF);
    for (const Service& s : services) {
        Bytes d{static_cast<uint8_t>(s.serviceType)};
        putText(d, s.provider);
        putText(d, s.name);
        const Bytes loop = descriptor(0x48, d);
        put16(body, s.serviceId);
        body.push_back(0xFD);   // present/following EIT, no schedule
        put16(body, 0x8000 | static_cast<int>(loop.size()));   // running, not scrambled
        body.insert(body.end(), loop.begin(), loop.end());
    }
    return longSection(table::sdtActual, transportStreamId, version, 0, 0, body, true);
}

Bytes eitSection(int serviceId, int transportStreamId, int originalNetworkId, int sectionNumber,
                 const Event& event, int version)
{
    Bytes shortEvent{'j', 'p', 'n'};
    putText(shortEvent, event.name);
    putText(shortEvent, event.text);
    Bytes loop = descriptor(0x4D, shortEvent);
    // extended_event_descriptor: one item each, its text cut where a descriptor is full.
    const Bytes extended = aribText(event.extended);
    // With the 8 bytes around it, a full item makes a 248-byte body, within a descriptor's 255.
    // The descriptor's number and the last number share a byte, four bits each, so the text must
    // fit 16 descriptors, 3840 bytes.
    constexpr size_t itemBytes = 240;
    // Rounds up: 500 bytes give 3 descriptors of 240, 240 and 20 bytes, numbered 02, 12 and 22 in
    // hex. Empty text gives none.
    const size_t last = (extended.size() + itemBytes - 1) / itemBytes;
    for (size_t k = 0; k < last; k++) {
        const size_t from = k * itemBytes, to = std::min(extended.size(), from + itemBytes);
        Bytes body{static_cast<uint8_t>(k << 4 | (last - 1)), 'j', 'p', 'n', static_cast<uint8_t>(2 + to - from), 0,
                   static_cast<uint8_t>(to - from)};
        body.insert(body.end(), extended.begin() + static_cast<long>(from), extended.begin() + static_cast<long>(to));
        body.push_back(0);   // text_length
        const Bytes d = descriptor(0x4E, body);
        loop.insert(loop.end(), d.begin(), d.end());
    }

    Bytes body = eitHead(transportStreamId, originalNetworkId);
    put16(body, event.eventId);
    uint8_t start[5];
    encodeTime(event.start, start);
    body.insert(body.end(), start, start + 5);
    const int d = event.durationSeconds;
    // A negative duration is sent as FF FF FF, meaning undefined. 5400 seconds gives 01 30 00;
    // hours must stay below 100.
    body.push_back(d < 0 ? 0xFF : toBcd(d / 3600));
    body.push_back(d < 0 ? 0xFF : toBcd(d / 60 % 60));
    body.push_back(d < 0 ? 0xFF : toBcd(d % 60));
    // The top three bits are the running status: 4, running, for section 0, the present event, and
    // 1, not running, for the following one.
    put16(body, (sectionNumber == 0 ? 0x8000 : 0x2000) | static_cast<int>(loop.size()));
    body.insert(body.end(), loop.begin(), loop.end());
    return longSection(table::eitPresentFollowing, serviceId, version, sectionNumber, 1, body, true);
}

Bytes eitEmptySection(int serviceId, int transportStreamId, int originalNetworkId, int sectionNumber,
                      int version)
{
    // The body ends after eitHead's 6 bytes, so the section length is 15 and no event follows.
    return longSection(table::eitPresentFollowing, serviceId, version, sectionNumber, 1,
                       eitHead(transportStreamId, originalNetworkId), true);
}

Bytes tdtSection(const DateTime& t)
{
    // A TDT has no extension fields and no CRC: its length of 5 is just the time, written over the
    // zeros.
    Bytes s{table::tdt, 0x70, 0x05, 0, 0, 0, 0, 0};
    encodeTime(t, &s[3]);
    return s;
}

Bytes totSection(const DateTime& t, const Bytes& descriptors)
{
    // Time, loop length, descriptors and CRC. With japanTimeOffset's 15 bytes this is 26, sent as
    // 70 1A.
    const int sectionLength = static_cast<int>(5 + 2 + descriptors.size() + 4);
    Bytes s{table::tot};
    put16(s, 0x7000 | (sectionLength & 0x0FFF));
    s.resize(s.size() + 5);
    encodeTime(t, &s[3]);
    putLoop(s, descriptors);
    putCrc(s);
    return s;
}

Bytes japanTimeOffset()
{
    // country JPN, region 0, polarity +, offset 00:00, no change scheduled, next offset 00:00
    return descriptor(0x58, {'J', 'P', 'N', 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0x00, 0x00});
}

}
