#include "scan.h"
#include "text.h"

#include <algorithm>
#include <cinttypes>

namespace tsinfo {

namespace {

constexpr uint8_t sync = tsbuild::syncByte;
constexpr int confirmations = 4;   // packets in a row that establish the packet length
constexpr size_t prefetchPackets = 16;

// Room for the sections in progress, lent to one scanner at a time.
SectionStore store;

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

void readPat(Report* r, bool* gathered, const uint8_t* s, int size)
{
    forEachPatEntry(s, size, [&](int program, int pid) {
        if (program == 0)
            return;
        r->content[pid] = "PMT of service " + hex(program, 4);
        gathered[pid] = true;
    });
}

void readPmt(Report* r, const uint8_t* s, int size)
{
    const std::string service = "service " + hex(word(s + 3), 4);
    const int pcr = pcrPidOf(s);
    forEachPmtElement(s, size, [&](int type, int pid) {
        const char* name = streamTypeName(type);
        label(r, pid, (name ? std::string(name) : "stream type " + hex(type, 2)) + " of " + service +
                          (pid == pcr ? ", with PCR" : ""));
    });
    // A PCR PID that several services share names them all.
    std::string& shared = r->content[pcr];
    const std::string id = hex(word(s + 3), 4);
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
    tsbuild::dateOfMjd(word(f), &t.year, &t.month, &t.day);
    t.hour = digits(f[2]);
    t.minute = digits(f[3]);
    t.second = digits(f[4]);
    return t;
}

void readTime(Report* r, const uint8_t* s)
{
    const bool tdt = s[0] == tdtTableId;
    if (!tdt && s[0] != totTableId)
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

// The entry of serviceId in list (sorted by service id), added when there is room: null when not.
template <class Entry>
Entry* entryOf(std::vector<Entry>& list, int serviceId, bool* added)
{
    auto at = std::lower_bound(list.begin(), list.end(), serviceId,
                               [](const Entry& e, int id) { return e.serviceId < id; });
    *added = at == list.end() || at->serviceId != serviceId;
    if (*added) {
        if (list.size() == maxServices)
            return nullptr;
        at = list.insert(at, Entry{});
        at->serviceId = serviceId;
    }
    return &*at;
}

// Adds e to the service's present events, unless it is the one already on the air.
void notePresent(Report* r, int serviceId, const Event& e)
{
    bool added;
    Presents* p = entryOf(r->present, serviceId, &added);
    if (!p || (!added && sameEvent(p->last, e)))
        return;
    if (p->first.size() < shownEvents)
        p->first.push_back(e);
    p->last = e;
    p->count++;
}

// The bytes of a text behind its length byte at `at`, within a descriptor body that ends at end.
std::string textAt(const uint8_t* at, const uint8_t* end)
{
    if (at >= end)
        return {};
    const size_t n = std::min<size_t>(at[0], static_cast<size_t>(end - at - 1));
    return std::string(reinterpret_cast<const char*>(at + 1), n);
}

// Calls visit(tag, body, body's end) for each descriptor of the loop from at to end that lies whole in it.
template <class Visit>
void forEachDescriptor(const uint8_t* at, const uint8_t* end, Visit visit)
{
    for (; at + 2 <= end && at + 2 + at[1] <= end; at += 2 + at[1])
        visit(at[0], at + 2, at + 2 + at[1]);
}

constexpr int serviceDescriptorTag = 0x48;
constexpr int shortEventDescriptorTag = 0x4D;

// The service_name of each service descriptor of an SDT actual section.
void readSdt(Report* r, const uint8_t* s, int size)
{
    constexpr int loopAt = 11;   // after original_network_id and a reserved byte
    if (s[0] != tsbuild::table::sdtActual)
        return;
    const uint8_t* const end = s + size - crcSize;
    for (const uint8_t* at = s + loopAt; at + 5 <= end;) {
        const int serviceId = word(at);
        const uint8_t* const loopEnd = std::min(at + 5 + (word(at + 3) & 0x0FFF), end);
        forEachDescriptor(at + 5, loopEnd, [&](int tag, const uint8_t* body, const uint8_t* bodyEnd) {
            bool added;
            ServiceName* named = tag == serviceDescriptorTag && body + 1 < bodyEnd
                                     ? entryOf(r->services, serviceId, &added)
                                     : nullptr;
            if (named)
                named->name = textAt(body + 2 + body[1], bodyEnd);   // behind the provider's name
        });
        at = loopEnd;
    }
}

// The present event of an EIT present/following actual section; an empty section or any other is
// passed over.
void readEit(Report* r, const uint8_t* s, int size)
{
    constexpr int eventAt = 14, loopAt = 26;
    if (s[0] != tsbuild::table::eitPresentFollowing || size < loopAt + crcSize || s[6] != 0)
        return;
    Event e;
    e.eventId = word(s + eventAt);
    e.start = timeAt(s + eventAt + 2);
    const uint8_t* d = s + eventAt + 7;
    if (!(d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF))
        e.duration = digits(d[0]) * 3600 + digits(d[1]) * 60 + digits(d[2]);
    const uint8_t* const end = s + std::min(loopAt + (word(s + loopAt - 2) & 0x0FFF), size - crcSize);
    bool named = false;
    forEachDescriptor(s + loopAt, end, [&](int tag, const uint8_t* body, const uint8_t* bodyEnd) {
        constexpr int languageSize = 3;
        if (tag == shortEventDescriptorTag && !named && bodyEnd - body > languageSize) {
            e.name = textAt(body + languageSize, bodyEnd);
            named = true;
        }
    });
    notePresent(r, word(s + 3), e);
}

}

Scanner::Scanner(Report* report) : r(report), gatherer(store, *this)
{
    gatherer.takeTimeSections(tsbuild::pid::time);
    for (int pid : {tsbuild::pid::pat, tsbuild::pid::sdt, tsbuild::pid::eit, tsbuild::pid::time})
        gathered[pid] = true;
}

void Scanner::take(int pid, const unsigned char* s, int size)
{
    switch (pid) {
    case tsbuild::pid::pat:
        if (s[0] == tsbuild::table::pat)
            readPat(r, gathered, s, size);
        break;
    case tsbuild::pid::sdt: readSdt(r, s, size); break;
    case tsbuild::pid::eit: readEit(r, s, size); break;
    case tsbuild::pid::time: readTime(r, s); break;
    default:
        if (s[0] == tsbuild::table::pmt)
            readPmt(r, s, size);
    }
}

// Whether a packet with payload follows on from its PID's last one, counting a drop when it does not;
// false for the first repeat of the last packet, a duplicate that is not read again.
bool Scanner::follows(int pid, const uint8_t* p)
{
    switch (counterStep(continuity[pid], p)) {
    case CounterStep::repeat:
        return false;
    case CounterStep::gap:
        r->drops[pid]++;
        break;
    case CounterStep::follows:
        break;
    }
    return true;
}

void Scanner::packet(const uint8_t* p)
{
    const int pid = word(p + 1) & 0x1FFF;
    r->perPid[pid]++;
    // A damaged packet is lost data: it moves no counter, so its PID's next packet counts the drop.
    if (p[1] & 0x80) {
        r->errors[pid]++;
        return;
    }
    const bool scrambled = p[3] & 0xC0;
    if (scrambled)
        r->scrambled[pid]++;
    if ((p[3] & 0x10) && pid != tsbuild::pid::null && !follows(pid, p))
        return;
    if (gathered[pid] && !scrambled)
        gatherer.push(p);
}

size_t Scanner::feed(const uint8_t* data, size_t size, bool last)
{
    // Whether the data from pos on is enough to judge a run of packets of length len.
    const auto judged = [&](size_t pos, size_t len) { return last || size - pos >= confirmations * len; };
    size_t pos = 0;
    size_t len = static_cast<size_t>(r->packetLength);
    // The first run of packets fixes the length, 188 tried first.
    for (; !len && pos < size && judged(pos, tsbuild::parityPacketSize); pos++)
        if (data[pos] == sync)
            for (size_t candidate : {size_t(tsbuild::packetSize), size_t(tsbuild::parityPacketSize)})
                if (!len && runAt(data, size, pos, candidate))
                    len = candidate;
    if (!len) {
        r->leading += pos;
        return pos;
    }
    if (!r->packetLength) {
        r->packetLength = static_cast<int>(len);
        r->leading += --pos;
    }
    uint64_t packets = 0;
    while (pos + len <= size) {
        if (!lostSync && data[pos] == sync) {
            // Packets asked for ahead reach the cache while the loop reads these: it need not wait for each.
            if (size - pos > prefetchPackets * len)
                __builtin_prefetch(data + pos + prefetchPackets * len);
            packet(data + pos);
            packets++;
            pos += len;
            continue;
        }
        lostSync = true;
        for (; pos + len <= size && judged(pos, len); pos++, r->lost++)
            if (data[pos] == sync && runAt(data, size, pos, len)) {
                lostSync = false;
                break;
            }
        if (lostSync)
            break;
    }
    r->packets += packets;
    if (!last)
        return pos;
    r->trailing = size - pos;
    return size;
}

void scan(const uint8_t* data, size_t size, Report* r)
{
    r->size = size;
    Scanner(r).feed(data, size, true);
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

// "0x2001 2024-04-01 21:00:00 +00:00:40 "Ｐｒｏｇｒａｍｍｅ　１"", the duration as dashes when not known.
std::string eventText(const Event& e)
{
    char duration[40] = "+--:--:--";
    if (e.duration >= 0)
        std::snprintf(duration, sizeof duration, "+%02d:%02d:%02d", e.duration / 3600, e.duration / 60 % 60,
                      e.duration % 60);
    return hex(e.eventId, 4) + " " + timeText(e.start) + " " + duration + " " + shownName(e.name);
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

// Each service that the SDT names, with its name.
void printServices(FILE* out, const Report& r)
{
    const char* label = "  services ";
    for (const ServiceName& s : r.services) {
        std::fprintf(out, "%s%s %s\n", label, hex(s.serviceId, 4).c_str(), shownName(s.name).c_str());
        label = "           ";
    }
}

// " 0x0400:0x2001 "A"..0x2005 "E"(5) 0x0401:0x1002 "B"": each service's first and last present event.
void printBriefPresent(FILE* out, const Report& r)
{
    if (r.present.empty())
        return;
    std::fputs("    present", out);
    for (const Presents& p : r.present) {
        const Event& first = p.first.front();
        std::fprintf(out, " %s:%s %s", hex(p.serviceId, 4).c_str(), hex(first.eventId, 4).c_str(),
                     shownName(first.name).c_str());
        if (p.count > 1)
            std::fprintf(out, "..%s %s(%d)", hex(p.last.eventId, 4).c_str(), shownName(p.last.name).c_str(), p.count);
    }
    std::fputc('\n', out);
}

uint64_t sum(const uint64_t (&perPid)[pidCount])
{
    uint64_t total = 0;
    for (uint64_t n : perPid)
        total += n;
    return total;
}

// "drops 3 (0x0100: 2, 0x0110: 1)": a figure of the drop check in all, and by PID when not 0.
std::string briefCount(const char* what, const uint64_t (&perPid)[pidCount])
{
    std::string pids;
    for (int pid = 0; pid < pidCount; pid++)
        if (perPid[pid])
            pids += (pids.empty() ? " (" : ", ") + hex(pid, 4) + ": " + std::to_string(perPid[pid]);
    return std::string(what) + " " + std::to_string(sum(perPid)) + (pids.empty() ? "" : pids + ")");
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
        std::fprintf(out, "    %s, %s, %s\n", briefCount("drops", r.drops).c_str(), briefCount("errors", r.errors).c_str(),
                     briefCount("scrambled", r.scrambled).c_str());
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
    printServices(out, r);
    printPresent(out, r);
    std::fprintf(out, "  %-6s %11s %7s %7s %7s %9s  %s\n", "PID", "packets", "share", "drops", "errors", "scrambled",
                 "content");
    for (int pid = 0; pid < pidCount; pid++) {
        if (!r.perPid[pid])
            continue;
        const std::string fixed = fixedName(pid);
        const std::string& what = fixed.empty() ? r.content[pid] : fixed;
        std::fprintf(out, "  %s %11s %6.1f%% %7s %7s %9s  %s\n", hex(pid, 4).c_str(), grouped(r.perPid[pid]).c_str(),
                     100.0 * static_cast<double>(r.perPid[pid]) / static_cast<double>(r.packets),
                     grouped(r.drops[pid]).c_str(), grouped(r.errors[pid]).c_str(), grouped(r.scrambled[pid]).c_str(),
                     what.c_str());
    }
    std::fprintf(out, "  %-6s %11s %6.1f%% %7s %7s %9s\n", "total", grouped(r.packets).c_str(), 100.0,
                 grouped(sum(r.drops)).c_str(), grouped(sum(r.errors)).c_str(), grouped(sum(r.scrambled)).c_str());
}

}
