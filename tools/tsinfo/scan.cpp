#include "scan.h"

#include <algorithm>
#include <cinttypes>

namespace tsinfo {

namespace {

constexpr uint8_t sync = tsbuild::syncByte;
constexpr int confirmations = 4;   // packets in a row that establish the packet length

int field16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// Whether a run of packets of length len begins at pos: each sync byte followed by the next, up
// to `confirmations` of them or the end of the data (where a cut-off packet may remain).
bool runAt(const uint8_t* data, size_t size, size_t pos, size_t len)
{
    for (int k = 0; k < confirmations; k++, pos += len) {
        if (pos + len > size)
            return k > 0;
        if (data[pos] != sync)
            return false;
    }
    return true;
}

const char* streamTypeName(int type)
{
    switch (type) {
    case 0x01: return "MPEG-1 video";
    case 0x02: return "MPEG-2 video";
    case 0x03: return "MPEG-1 audio";
    case 0x04: return "MPEG-2 audio";
    case 0x06: return "private data (captions)";
    case 0x0D: return "data carousel";
    case 0x0F: return "AAC audio";
    case 0x1B: return "H.264 video";
    case 0x24: return "HEVC video";
    default: return nullptr;
    }
}

std::string hex(int v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

void label(Report* r, int pid, const std::string& text)
{
    if (r->content[pid].empty())
        r->content[pid] = text;
}

// The section that starts in this packet, and how many of its bytes the packet holds: null
// unless a section starts right behind a pointer_field of 0 and its header is in the packet.
const uint8_t* sectionStart(const uint8_t* p, int* available, int* sectionLength)
{
    if (!(p[1] & 0x40) || (p[3] & 0x30) != 0x10 || p[4] != 0)
        return nullptr;
    *sectionLength = field16(p + 6) & 0x0FFF;
    *available = tsbuild::packetSize - 5;
    return p + 5;
}

void readPat(Report* r, const uint8_t* s, int available, int sectionLength)
{
    const int end = std::min(3 + sectionLength - 4, available);   // the entries end at the CRC_32
    for (int at = 8; at + 4 <= end; at += 4) {
        const int program = field16(s + at);
        const int pid = field16(s + at + 2) & 0x1FFF;
        if (program != 0)
            r->content[pid] = "PMT of service " + hex(program, 4);
    }
}

void readPmt(Report* r, const uint8_t* s, int available, int sectionLength)
{
    const int end = std::min(3 + sectionLength - 4, available);
    if (end < 12)
        return;
    const std::string service = "service " + hex(field16(s + 3), 4);
    const int pcr = field16(s + 8) & 0x1FFF;
    for (int at = 12 + (field16(s + 10) & 0x0FFF); at + 5 <= end;) {
        const int type = s[at];
        const int pid = field16(s + at + 1) & 0x1FFF;
        const char* name = streamTypeName(type);
        label(r, pid, (name ? std::string(name) : "stream type " + hex(type, 2)) + " of " + service +
                          (pid == pcr ? ", with PCR" : ""));
        at += 5 + (field16(s + at + 3) & 0x0FFF);
    }
    // A PCR PID that several services share names them all.
    std::string& shared = r->content[pcr];
    const std::string id = hex(field16(s + 3), 4);
    if (shared.empty()) {
        shared = "PCR of " + service;
    } else if (shared.rfind("PCR of service", 0) == 0 && shared.find(id) == std::string::npos) {
        if (shared.rfind("PCR of services", 0) != 0)
            shared.insert(14, "s");
        shared += ", " + id;
    }
}

int digits(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }

// A 40-bit UTC_time field: MJD, then BCD hours, minutes, seconds.
tsbuild::DateTime timeAt(const uint8_t* f)
{
    tsbuild::DateTime t;
    tsbuild::dateOfMjd(field16(f), &t.year, &t.month, &t.day);
    t.hour = digits(f[2]);
    t.minute = digits(f[3]);
    t.second = digits(f[4]);
    return t;
}

void readTime(Report* r, const uint8_t* s, int sectionLength)
{
    const bool tdt = s[0] == tsbuild::table::tdt && sectionLength == 5;
    const bool tot = s[0] == tsbuild::table::tot && sectionLength >= 9;
    if (!tdt && !tot)
        return;
    const tsbuild::DateTime t = timeAt(s + 3);
    if (r->tdt + r->tot == 0)
        r->firstTime = t;
    r->lastTime = t;
    (tdt ? r->tdt : r->tot)++;
}

int64_t seconds(const tsbuild::DateTime& t)
{
    return static_cast<int64_t>(tsbuild::mjd(t.year, t.month, t.day)) * 86400 + t.hour * 3600 +
           t.minute * 60 + t.second;
}

bool sameEvent(const Event& a, const Event& b)
{
    return a.eventId == b.eventId && a.duration == b.duration && a.name == b.name &&
           seconds(a.start) == seconds(b.start);
}

// Adds e to the service's present events, unless it is the one already on the air.
void notePresent(Report* r, int serviceId, const Event& e)
{
    auto at = std::lower_bound(r->present.begin(), r->present.end(), serviceId,
                               [](const Presents& p, int id) { return p.serviceId < id; });
    if (at == r->present.end() || at->serviceId != serviceId) {
        if (r->present.size() == maxServices)
            return;
        at = r->present.insert(at, Presents{});
        at->serviceId = serviceId;
    } else if (sameEvent(at->last, e)) {
        return;
    }
    if (at->first.size() < shownEvents)
        at->first.push_back(e);
    at->last = e;
    at->count++;
}

// The name in a short_event_descriptor's body (language, name length, name…), bytes outside
// printable ASCII (such as 8-bit coded text) as dots.
std::string eventName(const uint8_t* body, int length)
{
    std::string name;
    if (length < 4)
        return name;
    const int n = std::min<int>(body[3], length - 4);
    for (int i = 0; i < n; i++)
        name += body[4 + i] >= 0x20 && body[4 + i] < 0x7F ? static_cast<char>(body[4 + i]) : '.';
    return name;
}

// The present event of an EIT present/following actual section that lies whole in its packet
// and counts (CRC_32 right, current); an empty section or any other is passed over.
void readEit(Report* r, const uint8_t* s, int available, int sectionLength)
{
    constexpr int eventAt = 14, loopAt = 26;
    const int size = 3 + sectionLength;
    if (s[0] != tsbuild::table::eitPresentFollowing || size > available || size < loopAt + 4 ||
        !(s[5] & 0x01) || s[6] != 0 || tsbuild::crc32(s, static_cast<size_t>(size)) != 0)
        return;
    Event e;
    e.eventId = field16(s + eventAt);
    e.start = timeAt(s + eventAt + 2);
    const uint8_t* d = s + eventAt + 7;
    if (!(d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF))
        e.duration = digits(d[0]) * 3600 + digits(d[1]) * 60 + digits(d[2]);
    const int end = std::min(loopAt + (field16(s + loopAt - 2) & 0x0FFF), size - 4);
    for (int at = loopAt; at + 2 <= end && at + 2 + s[at + 1] <= end; at += 2 + s[at + 1])
        if (s[at] == 0x4D) {
            e.name = eventName(s + at + 2, s[at + 1]);
            break;
        }
    notePresent(r, field16(s + 3), e);
}

void readPacket(Report* r, const uint8_t* p)
{
    const int pid = field16(p + 1) & 0x1FFF;
    r->perPid[pid]++;
    int available, sectionLength;
    const uint8_t* s = sectionStart(p, &available, &sectionLength);
    if (!s)
        return;
    if (pid == tsbuild::pid::pat && s[0] == tsbuild::table::pat)
        readPat(r, s, available, sectionLength);
    else if (pid == tsbuild::pid::time)
        readTime(r, s, sectionLength);
    else if (pid == tsbuild::pid::eit)
        readEit(r, s, available, sectionLength);
    else if (s[0] == tsbuild::table::pmt && r->content[pid].rfind("PMT", 0) == 0)
        readPmt(r, s, available, sectionLength);
}

}

void scan(const uint8_t* data, size_t size, Report* r)
{
    r->size = size;
    size_t pos = 0;
    size_t len = 0;
    // The first run of packets fixes the length, 188 tried first.
    for (; pos < size && !len; pos++)
        if (data[pos] == sync)
            for (size_t candidate : {size_t(tsbuild::packetSize), size_t(tsbuild::parityPacketSize)})
                if (!len && runAt(data, size, pos, candidate))
                    len = candidate;
    if (!len) {
        r->leading = size;
        return;
    }
    pos--;
    r->packetLength = static_cast<int>(len);
    r->leading = pos;
    while (pos + len <= size) {
        if (data[pos] == sync) {
            readPacket(r, data + pos);
            r->packets++;
            pos += len;
            continue;
        }
        const size_t from = pos;
        while (pos + len <= size && !(data[pos] == sync && runAt(data, size, pos, len)))
            pos++;
        r->lost += pos - from;
    }
    r->trailing = size - pos;
}

namespace {

// A number with thousands separators.
std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string timeText(const tsbuild::DateTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

// "0x2001 2024-04-01 21:00:00 +00:00:40 "Programme 1"", the duration as dashes when not known.
std::string eventText(const Event& e)
{
    char duration[40] = "+--:--:--";
    if (e.duration >= 0)
        std::snprintf(duration, sizeof duration, "+%02d:%02d:%02d", e.duration / 3600, e.duration / 60 % 60,
                      e.duration % 60);
    return hex(e.eventId, 4) + " " + timeText(e.start) + " " + duration + " \"" + e.name + "\"";
}

// Each service's present events: the first few, how many more, the last.
void printPresent(FILE* out, const Report& r)
{
    const char* label = "  present  ";
    for (const Presents& p : r.present) {
        std::fprintf(out, "%sservice %s  ", label, hex(p.serviceId, 4).c_str());
        const char* indent = "";
        for (const Event& e : p.first) {
            std::fprintf(out, "%s%s\n", indent, eventText(e).c_str());
            indent = "                           ";
        }
        const int rest = p.count - static_cast<int>(p.first.size());
        if (rest > 1)
            std::fprintf(out, "%s(%d more)\n", indent, rest - 1);
        if (rest > 0)
            std::fprintf(out, "%s%s\n", indent, eventText(p.last).c_str());
        label = "           ";
    }
}

// " 0x0400:0x2001..0x2005(5) 0x0401:0x1002": each service's first and last present event.
void printBriefPresent(FILE* out, const Report& r)
{
    if (r.present.empty())
        return;
    std::fputs("    present", out);
    for (const Presents& p : r.present) {
        std::fprintf(out, " %s:%s", hex(p.serviceId, 4).c_str(), hex(p.first.front().eventId, 4).c_str());
        if (p.count > 1)
            std::fprintf(out, "..%s(%d)", hex(p.last.eventId, 4).c_str(), p.count);
    }
    std::fputc('\n', out);
}

std::string fixedName(int pid)
{
    switch (pid) {
    case 0x0000: return "PAT (program association)";
    case 0x0001: return "CAT (conditional access)";
    case 0x0010: return "NIT (network information)";
    case 0x0011: return "SDT (service description)";
    case 0x0012: return "EIT (event information)";
    case 0x0014: return "TDT and TOT (broadcast time)";
    case 0x1FFF: return "null packets";
    default: return "";
    }
}

}

void print(FILE* out, const char* name, const Report& r, bool brief)
{
    if (brief) {
        std::fprintf(out, "%-14s %15s bytes %11s packets", name, grouped(r.size).c_str(), grouped(r.packets).c_str());
        if (r.packetLength)
            std::fprintf(out, " of %d", r.packetLength);
        if (r.tdt + r.tot)
            std::fprintf(out, ", time %s to %s", timeText(r.firstTime).c_str() + 11, timeText(r.lastTime).c_str() + 11);
        std::fputs("\n    PIDs", out);
        for (int pid = 0; pid < pidCount; pid++)
            if (r.perPid[pid])
                std::fprintf(out, " %s", hex(pid, 4).c_str());
        std::fputc('\n', out);
        printBriefPresent(out, r);
        return;
    }
    std::fprintf(out, "%s\n", name);
    std::fprintf(out, "  size     %s bytes\n", grouped(r.size).c_str());
    if (!r.packetLength) {
        std::fputs("  packets  none: no run of 188- or 204-byte packets found\n", out);
        return;
    }
    std::fprintf(out, "  packets  %s of %d bytes\n", grouped(r.packets).c_str(), r.packetLength);
    if (r.leading || r.trailing || r.lost)
        std::fprintf(out, "  other    %s bytes before the first packet, %s after the last, %s lost between\n",
                     grouped(r.leading).c_str(), grouped(r.trailing).c_str(), grouped(r.lost).c_str());
    if (r.tdt + r.tot)
        std::fprintf(out, "  time     %s to %s, %s s (from %d TOT and %d TDT)\n", timeText(r.firstTime).c_str(),
                     timeText(r.lastTime).c_str(), grouped(seconds(r.lastTime) - seconds(r.firstTime)).c_str(),
                     r.tot, r.tdt);
    else
        std::fputs("  time     no TDT or TOT\n", out);
    printPresent(out, r);
    std::fputs("  PID      packets   share  content\n", out);
    for (int pid = 0; pid < pidCount; pid++) {
        if (!r.perPid[pid])
            continue;
        const std::string fixed = fixedName(pid);
        const std::string& what = fixed.empty() ? r.content[pid] : fixed;
        std::fprintf(out, "  %s %11s %6.1f%%  %s\n", hex(pid, 4).c_str(), grouped(r.perPid[pid]).c_str(),
                     100.0 * static_cast<double>(r.perPid[pid]) / static_cast<double>(r.packets), what.c_str());
    }
}

}
