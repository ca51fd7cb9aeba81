#include "scan.h"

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

void readTime(Report* r, const uint8_t* s, int sectionLength)
{
    const bool tdt = s[0] == tsbuild::table::tdt && sectionLength == 5;
    const bool tot = s[0] == tsbuild::table::tot && sectionLength >= 9;
    if (!tdt && !tot)
        return;
    auto digits = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    tsbuild::DateTime t;
    tsbuild::dateOfMjd(field16(s + 3), &t.year, &t.month, &t.day);
    t.hour = digits(s[5]);
    t.minute = digits(s[6]);
    t.second = digits(s[7]);
    if (r->tdt + r->tot == 0)
        r->firstTime = t;
    r->lastTime = t;
    (tdt ? r->tdt : r->tot)++;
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

int64_t seconds(const tsbuild::DateTime& t)
{
    return static_cast<int64_t>(tsbuild::mjd(t.year, t.month, t.day)) * 86400 + t.hour * 3600 +
           t.minute * 60 + t.second;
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
