#pragma once
#include "multiplex.h"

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

struct Layout {
    tsbuild::Stream stream;
    size_t changeAt = 0;   // the first packet of the new layout
    std::vector<std::pair<int, size_t>> sectionEnds;   // each PSI section's PID and last packet

    // The last packet of the first section on pid that ends at packet from or later.
    size_t firstEnd(int pid, size_t from) const
    {
        for (const auto& [onPid, at] : sectionEnds)
            if (onPid == pid && at >= from)
                return at;
        return SIZE_MAX;
    }
};

inline Layout layout(int seconds, const LayoutChange& change, int packetLength = 188)
{
    using tsbuild::Elementary;
    Layout l{tsbuild::Stream(packetLength), 0, {}};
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
        }
        secondEnds(s, second);
    }
    return l;
}
