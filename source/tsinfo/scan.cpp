#include "scan.h"
#include "eit.h"

#include <algorithm>
#include <cstring>

namespace tsinfo {

namespace {

constexpr size_t prefetchPackets = 16;

// Room for the sections in progress, lent to one scanner at a time.
SectionStore store;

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

void label(Report* r, int pid, const std::string& text)
{
    if (r->content[pid].empty())
        r->content[pid] = text;
}

// Labels pid as what (a PMT, a PCR) of a service; what several services share names them all.
void labelShared(Report* r, int pid, const std::string& what, int serviceId)
{
    std::string& text = r->content[pid];
    const std::string one = what + " of service", id = hex(serviceId, 4);
    if (text.empty()) {
        text = one + " " + id;
    } else if (text.rfind(one, 0) == 0 && text.find(id) == std::string::npos) {
        if (text.rfind(one + "s", 0) != 0)
            text.insert(one.size(), "s");
        text += ", " + id;
    }
}

// Adds serviceId to the services that name pid, when there is room.
void addOwner(Report* r, Timeline& timeline, int pid, int serviceId)
{
    std::vector<uint16_t>& owners = r->owners[pid];
    const auto at = std::lower_bound(owners.begin(), owners.end(), serviceId);
    if ((at == owners.end() || *at != serviceId) && owners.size() < maxServices) {
        timeline.ownersChanging();
        owners.insert(at, static_cast<uint16_t>(serviceId));
    }
}

void readPat(Report* r, Timeline& timeline, bool* gathered, const uint8_t* s, int size)
{
    forEachPatEntry(s, size, [&](int program, int pid) {
        if (program == 0)
            return;
        // What a PID was called before a PAT made it a PMT's no longer holds.
        if (r->content[pid].rfind("PMT of service", 0) != 0)
            r->content[pid].clear();
        labelShared(r, pid, "PMT", program);
        addOwner(r, timeline, pid, program);
        if (Program* p = entryOf(r->programs, program))
            p->pmtPid = pid;
        gathered[pid] = true;
    });
}

void readPmt(Report* r, Timeline& timeline, const uint8_t* s, int size)
{
    const int serviceId = word(s + 3);
    const std::string service = "service " + hex(serviceId, 4);
    const int pcr = pcrPidOf(s);
    forEachPmtElement(s, size, [&](int type, int pid) {
        const char* name = streamTypeName(type);
        label(r, pid, (name ? std::string(name) : "stream type " + hex(type, 2)) + " of " + service +
                          (pid == pcr ? ", with PCR" : ""));
    });
    labelShared(r, pcr, "PCR", serviceId);
    forEachPmtPid(s, size, [&](int pid) { addOwner(r, timeline, pid, serviceId); });
}

void readTime(Report* r, const uint8_t* s)
{
    const bool tdt = s[0] == tdtTableId;
    if (!tdt && s[0] != totTableId)
        return;
    (tdt ? r->tdt : r->tot)++;
}

// Adds e to the service's present events, unless it is the one already on the air (as it was when it came):
// true for a change to keep, an event after another among the first keptEvents.
bool notePresent(Report* r, int serviceId, const Event& e)
{
    Presents* p = entryOf(r->present, serviceId);
    if (!p || (p->count && !presentChanged(p->last.eventId, e.eventId)))
        return false;
    const bool kept = p->first.size() < keptEvents;
    if (kept)
        p->first.push_back(e);
    p->last = e;
    return p->count++ && kept;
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
    if (s[0] != sdtActualTableId)
        return;
    const uint8_t* const end = s + size - crcSize;
    for (const uint8_t* at = s + loopAt; at + 5 <= end;) {
        const int serviceId = word(at);
        const uint8_t* const loopEnd = std::min(at + 5 + (word(at + 3) & 0x0FFF), end);
        forEachDescriptor(at + 5, loopEnd, [&](int tag, const uint8_t* body, const uint8_t* bodyEnd) {
            ServiceName* named =
                tag == serviceDescriptorTag && body + 1 < bodyEnd ? entryOf(r->services, serviceId) : nullptr;
            if (named)
                named->name = textAt(body + 2 + body[1], bodyEnd);   // behind the provider's name
        });
        at = loopEnd;
    }
}

// The present event of an EIT present/following actual section; an empty section or any other is
// passed over.
void readEit(Report* r, Timeline& timeline, const uint8_t* s, int size)
{
    PresentEvent present;
    if (!presentEventOf(s, size, &present))
        return;
    Event e;
    e.eventId = present.eventId;
    if (present.startKnown)
        e.start = present.start;
    e.duration = present.duration;
    const auto shortEvent = [&](int tag, const uint8_t* body, const uint8_t* bodyEnd) {
        constexpr int languageSize = 3;
        if (tag == shortEventDescriptorTag && !e.name && bodyEnd - body > languageSize)
            e.name = textAt(body + languageSize, bodyEnd);
    };
    forEachDescriptor(present.descriptors, present.descriptorsEnd, shortEvent);
    if (notePresent(r, present.serviceId, e))
        timeline.changed(present.serviceId, e.eventId);
}

}

Scanner::Scanner(Report* report) : r(report), gatherer(store, *this), timeline(report)
{
    gatherer.takeTimeSections(timePid);
    for (int pid : {patPid, sdtPid, eitPid, timePid})
        gathered[pid] = true;
}

void Scanner::take(int pid, const unsigned char* s, int size)
{
    switch (pid) {
    case patPid:
        if (s[0] == patTableId)
            readPat(r, timeline, gathered, s, size);
        break;
    case sdtPid: readSdt(r, s, size); break;
    case eitPid: readEit(r, timeline, s, size); break;
    case timePid: readTime(r, s); break;
    default:
        if (s[0] == pmtTableId)
            readPmt(r, timeline, s, size);
    }
}

void Scanner::packet(const uint8_t* p)
{
    const int pid = packetPid(p);
    timeline.packet(pid, p);
    r->perPid[pid]++;
    // The null PID's counters mean nothing.
    const CounterStep step = pid != nullPid ? counterStep(continuity[pid], p)
                             : transportErrorIndicator(p) ? CounterStep::damaged : CounterStep::none;
    // A damaged packet is lost data: it moves no counter, so its PID's next packet counts the drop; nor
    // are its scrambling bits believed.
    const bool damaged = step == CounterStep::damaged;
    if (damaged) {
        r->errors[pid]++;
        timeline.incident(pid, true);
    } else if (payloadScrambled(p)) {
        r->scrambled[pid]++;
    }
    if (step == CounterStep::gap) {
        r->drops[pid]++;
        timeline.incident(pid, false);
    }
    // The gatherer keeps the same counters, and drops what a damaged packet interrupts.
    if (gathered[pid] && (damaged || scramblingControl(p) == notScrambled))
        gatherer.push(p);
}

size_t Scanner::feed(const uint8_t* data, size_t size, bool last)
{
    // A packet is judged with the byte after it, so 205 bytes (the first packet with the next two, so
    // firstPacketSpan); at the end, with whatever is left.
    size_t judged = lastLength ? longPacket + 1 : firstPacketSpan;
    size_t pos = 0;
    uint64_t packets = 0;
    while (pos < size && (last || size - pos >= judged)) {
        const int length = packetLengthAt(data + pos, static_cast<int64_t>(size - pos), lastLength);
        if (length) {
            // Packets asked for ahead reach the cache while the loop reads these: it need not wait for each.
            if (size - pos > prefetchPackets * length)
                __builtin_prefetch(data + pos + prefetchPackets * length);
            packet(data + pos);
            packets++;
            r->longPackets += length == longPacket;
            lastLength = length;
            judged = longPacket + 1;
            pos += static_cast<size_t>(length);
            continue;
        }
        // A sync byte too near the end for a packet begins one cut off.
        if (data[pos] == syncByte && size - pos < shortPacket)
            break;
        // Skipped up to the next sync byte, or to where the next call judges again.
        const size_t limit = last ? size : size - judged + 1;
        const void* sync = std::memchr(data + pos + 1, syncByte, limit - pos - 1);
        const size_t next = sync ? static_cast<size_t>(static_cast<const uint8_t*>(sync) - data) : limit;
        (r->packets + packets ? r->lost : r->leading) += next - pos;
        pos = next;
    }
    r->packets += packets;
    // A recording's packets have one length, but a damaged one may frame a few at the other.
    if (r->packets)
        r->packetLength = 2 * r->longPackets > r->packets ? longPacket : shortPacket;
    if (!last)
        return pos;
    r->trailing = size - pos;
    timeline.finish();
    return size;
}

void scan(const uint8_t* data, size_t size, Report* r)
{
    r->size = size;
    Scanner(r).feed(data, size, true);
}

}
