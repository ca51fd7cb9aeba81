#pragma once
#include "follow.h"
#include "multiplex.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// A broadcast like the small multiplex whose layout changes at a given second; each PID's elementary
// streams carry a packet every tenth of a second.
struct LayoutChange {
    int atSecond = 3;   // -1: never
    std::vector<tsbuild::Elementary> first = firstStreams;   // the first service's streams from then on
    tsbuild::Bytes firstInfo;   // its programme info from then on (a long one makes its PMT span packets)
    bool fourthService = false; // the PAT adds service 0x5C3C, PMT 0x01F3: PCR and video 0x0151, audio 0x0152
    std::vector<tsbuild::Elementary> second = {{0x02, 0x0121, {}}, {0x0F, 0x0122, {}}};
    std::vector<tsbuild::Elementary> oneSeg = {{0x1B, 0x1FCA, {}}};
    std::vector<tsbuild::Bytes> decoys;   // sections sent on 0x01F0 after its PMT
    std::vector<int> alsoCarried;         // PIDs with a packet every tenth from then on
};

// What the EIT present/following says, once a second, in the middle of the second.
struct EitPlan {
    struct Service {
        int serviceId;
        std::vector<std::pair<int, int>> presents;   // from this second on, this event_id is present
    };
    std::vector<Service> services;
    int textBytes = 0;   // of each event's text: 200 makes each section span two packets
    int extendedBytes = 0;   // of each event's extended text: 400 more make it three
    // Sections sent after the plan's, every second from extrasFrom on, on their PIDs.
    std::vector<std::pair<int, tsbuild::Bytes>> extras;
    int extrasFrom = 0;
};

// An EIT present section that a plan sent: the packet that ends it, its service and event.
struct Present {
    size_t end;
    int serviceId;
    int eventId;
};

struct Layout {
    tsbuild::Stream stream;
    size_t changeAt = 0;   // the first packet of the new layout
    std::vector<std::pair<int, size_t>> sectionEnds;   // each PSI section's PID and last packet
    std::vector<Present> presents;

    // The last packet of the first section on pid that ends at packet from or later.
    size_t firstEnd(int pid, size_t from) const
    {
        for (const auto& [onPid, at] : sectionEnds)
            if (onPid == pid && at >= from)
                return at;
        return SIZE_MAX;
    }
};

// A section with its CRC_32 made anew after a change of its bytes.
inline tsbuild::Bytes resealed(tsbuild::Bytes section)
{
    section.resize(section.size() - 4);
    const uint32_t crc = tsbuild::crc32(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

// The EIT present and following sections of plan's services at second.
inline void sendEit(Layout& l, const EitPlan& plan, int second)
{
    const tsbuild::DateTime start = {2026, 12, 16, 21, 0, 0};
    const size_t length = static_cast<size_t>(l.stream.packetLength());
    for (const EitPlan::Service& service : plan.services) {
        int event = -1, since = 0;
        for (const auto& [from, id] : service.presents)
            if (from <= second)
                event = id, since = from;
        if (event < 0)
            continue;
        const std::string text(static_cast<size_t>(plan.textBytes), 't');
        const std::string extended(static_cast<size_t>(plan.extendedBytes), 'x');
        for (int section = 0; section < 2; section++) {
            const tsbuild::Event e = {event + section, tsbuild::addSeconds(start, since), 60, "Programme", text, extended};
            l.stream.section(0x0012, tsbuild::eitSection(service.serviceId, 0x7FE0, 0x7FE0, section, e, event & 0x1F));
            if (section == 0)
                l.presents.push_back({l.stream.bytes().size() / length - 1, service.serviceId, event});
        }
    }
    if (second >= plan.extrasFrom)
        for (const auto& [pid, section] : plan.extras)
            l.stream.section(pid, section);
}

inline Layout layout(int seconds, const LayoutChange& change, int packetLength = 188, const EitPlan& eit = {})
{
    using tsbuild::Elementary;
    Layout l{tsbuild::Stream(packetLength), 0, {}, {}};
    tsbuild::Stream& s = l.stream;
    const auto packets = [&] { return s.bytes().size() / static_cast<size_t>(packetLength); };
    const auto ended = [&](int pid) { l.sectionEnds.emplace_back(pid, packets() - 1); };
    for (int second = 0; second < seconds; second++) {
        const bool changed = change.atSecond >= 0 && second >= change.atSecond;
        if (changed && l.changeAt == 0)
            l.changeAt = packets();
        const std::vector<Elementary> first = changed ? change.first : firstStreams;
        const std::vector<Elementary> second_ = changed ? change.second : LayoutChange().second;
        const std::vector<Elementary> oneSeg = changed ? change.oneSeg : LayoutChange().oneSeg;
        const bool fourth = changed && change.fourthService;
        std::vector<tsbuild::PatEntry> pat = {{0, 0x0010}, {0x5C38, 0x01F0}, {0x5C39, 0x01F1}, {0x5C3A, 0x01F2}, {0x5C3B, 0x1FC8}};
        if (fourth)
            pat.push_back({0x5C3C, 0x01F3});
        const int version = changed ? 1 : 0;
        for (int tenth = 0; tenth < 10; tenth++) {
            s.section(0x0000, tsbuild::patSection(0x7FE0, pat, version));
            ended(0x0000);
            s.section(0x01F0, tsbuild::pmtSection(0x5C38, 0x01FF, first, changed ? change.firstInfo : tsbuild::Bytes{}, version));
            ended(0x01F0);
            if (changed)
                for (const tsbuild::Bytes& decoy : change.decoys) {
                    s.section(0x01F0, decoy);
                    ended(0x01F0);
                }
            s.section(0x01F1, tsbuild::pmtSection(0x5C39, 0x01EF, second_, {}, version));
            ended(0x01F1);
            s.pmt(0x01F2, 0x5C3A, 0x01DF, {{0x02, 0x0131, {}}});
            ended(0x01F2);
            s.section(0x1FC8, tsbuild::pmtSection(0x5C3B, 0x1FCF, oneSeg, {}, version));
            ended(0x1FC8);
            if (fourth) {
                s.pmt(0x01F3, 0x5C3C, 0x0151, {{0x02, 0x0151, {}}, {0x0F, 0x0152, {}}});
                ended(0x01F3);
            }
            for (const auto* streams : {&first, &second_, &oneSeg})
                for (const Elementary& e : *streams)
                    s.payload(e.pid);
            s.payload(0x01FF).payload(0x01EF).payload(0x0131).payload(0x01DF).payload(0x1FCF);
            if (fourth)
                s.payload(0x0151).payload(0x0152);
            if (changed)
                for (int pid : change.alsoCarried)
                    s.payload(pid);
            s.payload(0x0010).null();
            if (tenth == 5)
                sendEit(l, eit, second);
        }
        secondEnds(s, second);
    }
    return l;
}

// A PID that a section names: by the first one on sectionPid that ends at or after the change (or,
// with fromStart, after the recording's start); learned: a service that pidsift learnt names it.
struct Naming {
    int pid;
    int sectionPid;
    bool fromStart = false;
    bool learned = true;
};

// What the rule gives for packets [begin, end): the bytes written, and the PIDs left out in order.
struct Copy {
    tsbuild::Bytes bytes;
    std::vector<int> leftOut;
};

inline Copy expectedCopy(const Layout& l, const std::set<int>& kept, const std::vector<Naming>& named, Keeping keeping,
                         size_t begin = 0, size_t end = SIZE_MAX)
{
    const tsbuild::Bytes& in = l.stream.bytes();
    const size_t length = static_cast<size_t>(l.stream.packetLength());
    const size_t count = in.size() / length;
    Copy copy;
    std::set<int> reported;
    for (size_t i = begin; i < end && i < count; i++) {
        const uint8_t* p = &in[i * length];
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        bool isNamed = false, isKept = false;
        for (const Naming& n : named)
            if (n.pid == pid && i > l.firstEnd(n.sectionPid, n.fromStart ? 0 : l.changeAt)) {
                isNamed = true;
                isKept |= keeping == Keeping::all || (keeping == Keeping::learned && n.learned);
            }
        if (pid <= 0xFF || kept.count(pid) || isKept)
            copy.bytes.insert(copy.bytes.end(), p, p + length);
        else if (isNamed && reported.insert(pid).second)
            copy.leftOut.push_back(pid);
    }
    return copy;
}
