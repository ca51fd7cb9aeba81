#include "generator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using namespace tsbuild;

namespace tsgen {

namespace {

constexpr int transportStreamId = 0x7FF0;
constexpr int networkId = 0x7FF0;   // terrestrial networks take the transport stream's id
constexpr int hdPcrPid = 0x01FF;
constexpr int bodies = 4;           // random payloads to choose from on each PES PID
constexpr int counters = 16;

// Slot positions that are not a source of their own.
constexpr int16_t nullKind = -1;
constexpr int16_t siKind = -2;
constexpr int16_t pcrKind = -3;

constexpr int hdPcrPerSlot = 2;     // a PCR every 50 ms
constexpr int timeCycle = 5 * slotsPerSecond;
constexpr int tdtSlot = 2 * slotsPerSecond;

constexpr int patSource = 0;        // the PAT's source, then the PMTs' in the order of programs()
constexpr int firstPmtSource = 1;
constexpr int opening = 6;          // PAT, SI and the four PMTs
constexpr int programmeEventBase = 0x2001;   // clear of the hourly events' ids

struct Pes {
    int pid;
    int streamType;
    int pesId;
    int perSlot;
    int componentTag;
    int dataComponent;   // data_component_id, or -1 for none
};

struct Program {
    int serviceId;
    int pmtPid;
    int pcrPid;
    int serviceType;
    const char* name;
    std::vector<Pes> streams;
};

// HD video dominates; the second and third services are smaller sub-channels.
const std::vector<Program>& programs()
{
    static const std::vector<Program> list = {
        {0x0400, 0x01F0, hdPcrPid, 0x01, "Tevra テレビ 1",
         {{0x0111, 0x02, 0xE0, 800, 0x00, -1},
          {0x0112, 0x0F, 0xC0, 16, 0x10, -1},
          {0x0130, 0x06, 0xBD, 1, 0x30, 0x0008},
          {0x0140, 0x0D, 0x3C, 8, 0x40, 0x000C}}},
        {0x0401, 0x01F1, hdPcrPid, 0x01, "Tevra テレビ 2",
         {{0x0211, 0x02, 0xE0, 90, 0x01, -1}, {0x0212, 0x0F, 0xC0, 12, 0x11, -1}}},
        {0x0402, 0x01F2, hdPcrPid, 0x01, "Tevra テレビ 3",
         {{0x0311, 0x02, 0xE0, 90, 0x02, -1}, {0x0312, 0x0F, 0xC0, 12, 0x12, -1}}},
        {0x0580, 0x1FC8, 0x0181, 0xC0, "Tevra ワンセグ",
         {{0x0181, 0x1B, 0xE0, 20, 0x81, -1}, {0x0183, 0x0F, 0xC0, 4, 0x83, -1}}},
    };
    return list;
}

// What the layout change adds: a second audio stream of the first service, and a fourth HD
// service, all on packets that were null ones.
const Pes addedAudio = {0x0113, 0x0F, 0xC0, 8, 0x11, -1};
const Program addedProgram = {0x0403, 0x01F3, hdPcrPid, 0x01, "Tevra テレビ 4",
                              {{0x0151, 0x02, 0xE0, 24, 0x03, -1}, {0x0152, 0x0F, 0xC0, 8, 0x13, -1}}};

Bytes patOf(const std::vector<Program>& list, int version)
{
    std::vector<PatEntry> entries = {{0, pid::nit}};
    for (const Program& p : list)
        entries.push_back({p.serviceId, p.pmtPid});
    return patSection(transportStreamId, entries, version);
}

Bytes pmtOf(const Program& p, int version)
{
    std::vector<Elementary> streams;
    for (const Pes& e : p.streams) {
        Bytes d = streamIdentifier(e.componentTag);
        if (e.dataComponent >= 0) {
            const Bytes component = descriptor(0xFD, {0x00, static_cast<uint8_t>(e.dataComponent)});
            d.insert(d.end(), component.begin(), component.end());
        }
        streams.push_back({e.streamType, e.pid, d});
    }
    return pmtSection(p.serviceId, p.pcrPid, streams, {}, version);
}

uint64_t xorshift(uint64_t& state)
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

// room positions shared out among kinds by their weights (which add up to room), each kind spread
// evenly: smooth weighted round robin.
std::vector<int16_t> spread(const std::vector<int16_t>& kinds, const std::vector<int>& weights, int room)
{
    std::vector<int16_t> out;
    std::vector<int> credit(kinds.size(), 0);
    for (int n = 0; n < room; n++) {
        size_t best = 0;
        for (size_t k = 0; k < kinds.size(); k++) {
            credit[k] += weights[k];
            if (credit[k] > credit[best])
                best = k;
        }
        credit[best] -= room;
        out.push_back(kinds[best]);
    }
    return out;
}

}

Generator::Generator(const Options& options)
    : opt(options),
      len(options.packetLength == parityPacketSize ? parityPacketSize : packetSize),
      total(std::min(options.slots, INT64_MAX / packetsPerSlot) * packetsPerSlot),
      junkLeft(options.junk > 0 ? options.junk : 0),
      tailLeft(std::clamp(options.tail, 0, len - 1)),
      state(options.seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull),
      junkState(options.seed)
{
    if (total < 0)
        total = 0;
    if (opt.maxPackets >= 0 && opt.maxPackets < total)
        total = opt.maxPackets;
    pcrOrigin = random() % (uint64_t(1) << 32) * 300;

    std::vector<Service> services;
    for (const Program& p : programs())
        services.push_back({p.serviceId, p.serviceType, "Tevra", p.name});
    addPsi(pid::pat, {patOf(programs(), 0)});
    for (const Program& p : programs())
        addPsi(p.pmtPid, {pmtOf(p, 0)});
    nitSource = static_cast<int>(sources.size());
    addPsi(pid::nit, {nitSection(networkId, "Tevra Demo", transportStreamId, services)});
    sdtSource = static_cast<int>(sources.size());
    addPsi(pid::sdt, {sdtSection(transportStreamId, networkId, services)});

    // Present and following events of the HD services, on the hour around the start.
    DateTime hour = opt.start;
    hour.minute = hour.second = 0;
    const char* titles[] = {"ニュース 7", "てんき", "ドラマ", "スポーツ Today", "ドキュメンタリー", "Music ライブ"};
    std::vector<Bytes> eit;
    for (int s = 0; s < 3; s++)
        for (int section = 0; section < 2; section++)
            eit.push_back(eitSection(programs()[s].serviceId, transportStreamId, networkId, section,
                                     {0x1000 + s * 2 + section, addSeconds(hour, section * 3600), 3600,
                                      titles[s * 2 + section], "A sample programme"}));
    if (!opt.programmes.empty()) {
        programmeStarts = {0};
        for (int seconds : opt.programmes)
            programmeStarts.push_back(programmeStarts.back() + seconds);
        eit[0] = programmeSection(0);
        eit[1] = programmeSection(1);
    }
    eitSource = static_cast<int>(sources.size());
    addPsi(pid::eit, eit);

    for (const Program& p : programs())
        for (const Pes& e : p.streams)
            addPes(e.pid, e.pesId, e.perSlot, e.pid == p.pcrPid, state);
    fillNullPacket(nullPacket);
    seal(nullPacket);
    buildSchedule();
    if (opt.changeSlot >= 0)
        prepareChange();
}

void Generator::seal(uint8_t* p) const
{
    if (len == parityPacketSize)
        putParity(p);
}

// The packets of a section, one for each continuity value, as the source's variant.
void Generator::renderPsi(const Source& s, int variant, const Bytes& section)
{
    for (int cc = 0; cc < counters; cc++) {
        uint8_t* p = &arena[s.base + (static_cast<size_t>(variant) * counters + cc) * len];
        fillSection(p, s.pid, cc, section.data(), section.size());
        seal(p);
    }
}

void Generator::addPsi(int pid, const std::vector<Bytes>& sections)
{
    Source s{pid, static_cast<int>(sections.size()), arena.size(), 0, false, 0, 0, 0, false};
    arena.resize(arena.size() + sections.size() * counters * len);
    for (size_t v = 0; v < sections.size(); v++)
        renderPsi(s, static_cast<int>(v), sections[v]);
    sources.push_back(s);
}

void Generator::addPes(int pid, int pesId, int perSlot, bool pcr, uint64_t& bodyState)
{
    Source s{pid, bodies, arena.size(), pesId, pcr, perSlot, 0, 0, false};
    arena.resize(arena.size() + bodies * counters * len);
    for (int v = 0; v < bodies; v++) {
        uint8_t body[maxPayload];
        for (uint8_t& b : body)
            b = static_cast<uint8_t>(xorshift(bodyState) >> 56);
        for (int cc = 0; cc < counters; cc++) {
            uint8_t* p = &arena[s.base + (v * counters + cc) * len];
            fillPacket(p, pid, false, cc, body, maxPayload);
            seal(p);
        }
    }
    sources.push_back(s);
}

// PAT, SI and the PMTs open each slot; the rest is spread evenly by smooth weighted round robin.
void Generator::buildSchedule()
{
    schedule = {patSource, siKind, 1, 2, 3, 4};
    std::vector<int16_t> kinds = {pcrKind, nullKind};
    std::vector<int> weights = {hdPcrPerSlot, 0};
    int used = hdPcrPerSlot;
    for (size_t i = 0; i < sources.size(); i++)
        if (sources[i].perSlot > 0) {
            kinds.push_back(static_cast<int16_t>(i));
            weights.push_back(sources[i].perSlot);
            used += sources[i].perSlot;
        }
    const int room = packetsPerSlot - static_cast<int>(schedule.size());
    weights[1] = room - used;   // null packets fill the multiplex up
    const std::vector<int16_t> rest = spread(kinds, weights, room);
    schedule.insert(schedule.end(), rest.begin(), rest.end());
}

// The later layout's sources and schedule: the new PMT joins the opening, the new streams take
// the place of null packets, one null packet fewer makes room for the PMT. Their payloads come
// from a random stream of their own, so that the recording up to the change stays as it was.
void Generator::prepareChange()
{
    const int pmt = static_cast<int>(sources.size());
    addPsi(addedProgram.pmtPid, {pmtOf(addedProgram, 0)});
    uint64_t bodyState = (opt.seed ^ 0x5851F42D4C957F2Dull) | 1;
    std::vector<Pes> added = addedProgram.streams;
    added.push_back(addedAudio);
    const int nulls = static_cast<int>(std::count(schedule.begin() + opening, schedule.end(), nullKind));
    std::vector<int16_t> kinds = {nullKind};
    std::vector<int> weights = {nulls - 1};
    for (const Pes& e : added) {
        kinds.push_back(static_cast<int16_t>(sources.size()));
        weights.push_back(e.perSlot);
        weights[0] -= e.perSlot;
        addPes(e.pid, e.pesId, e.perSlot, false, bodyState);
    }
    const std::vector<int16_t> fill = spread(kinds, weights, nulls - 1);
    laterSchedule.assign(schedule.begin(), schedule.begin() + opening);
    laterSchedule.push_back(static_cast<int16_t>(pmt));
    size_t used = 0;
    for (auto k = schedule.begin() + opening; k != schedule.end(); ++k) {
        if (*k != nullKind)
            laterSchedule.push_back(*k);
        else if (used < fill.size())
            laterSchedule.push_back(fill[used++]);
    }
}

// The PAT and the first service's PMT take their new versions as the change slot opens.
void Generator::change()
{
    std::vector<Program> later = programs();
    later[0].streams.insert(later[0].streams.begin() + 2, addedAudio);
    later.insert(later.end() - 1, addedProgram);
    renderPsi(sources[patSource], 0, patOf(later, 1));
    renderPsi(sources[firstPmtSource], 0, pmtOf(later[0], 1));
    schedule.swap(laterSchedule);
}

Event Generator::programme(int k) const
{
    const bool close = k == static_cast<int>(opt.programmes.size());
    return {programmeEventBase + k, addSeconds(opt.start, programmeStarts[k]),
            close ? -1 : opt.programmes[k], close ? "Close" : "Programme " + std::to_string(k + 1),
            close ? "Closing down" : "A sample programme"};
}

// After "Close", which has no end, nothing follows.
Bytes Generator::programmeSection(int section) const
{
    const int k = present + section;
    const int serviceId = programs()[0].serviceId;
    if (k > static_cast<int>(opt.programmes.size()))
        return eitEmptySection(serviceId, transportStreamId, networkId, section, present & 0x1F);
    return eitSection(serviceId, transportStreamId, networkId, section, programme(k), present & 0x1F);
}

// Brings the first service's present and following sections to the programme on the air in
// this slot, with a new version each time they change.
void Generator::followProgrammes(int64_t slot)
{
    int now = present;
    while (now < static_cast<int>(opt.programmes.size()) && slot >= programmeStarts[now + 1] * slotsPerSecond)
        now++;
    if (now == present)
        return;
    present = now;
    renderPsi(sources[eitSource], 0, programmeSection(0));
    renderPsi(sources[eitSource], 1, programmeSection(1));
}

uint64_t Generator::random()
{
    return xorshift(state);
}

uint64_t Generator::ticks() const
{
    // 1120 packets each 100 ms: 16875/7 ticks of 27 MHz a packet.
    return pcrOrigin + static_cast<uint64_t>(index) * 16875 / 7;
}

void Generator::fromSource(uint8_t* p, Source& s)
{
    if (s.pesId && !s.started) {
        pesStart(p, s);
        s.started = true;
        return;
    }
    const int variant = s.pesId ? static_cast<int>(random() >> 62) : s.turn++ % s.variants;
    std::memcpy(p, &arena[s.base + (static_cast<size_t>(variant) * counters + s.continuity) * len], len);
    s.continuity = (s.continuity + 1) & 0x0F;
}

// The first packet of a PES (or of a carousel section): timestamps from the clock, the rest of
// the payload from a random body.
void Generator::pesStart(uint8_t* p, Source& s)
{
    const uint8_t* body = &arena[s.base + static_cast<size_t>(random() >> 62) * counters * len + 4];
    uint8_t payload[maxPayload];
    std::memcpy(payload, body, maxPayload);
    if (s.pesId == 0x3C) {
        payload[0] = 0;   // pointer_field
        payload[1] = 0x3C;
    } else {
        const uint64_t pts = (ticks() / 300 + 27000) & 0x1FFFFFFFFull;   // presented 300 ms on
        const int size = s.perSlot * maxPayload - 6 - (s.pcr ? 8 : 0);
        const int pesLength = s.pesId == 0xE0 || size > 0xFFFF ? 0 : size;
        const uint8_t header[14] = {
            0x00, 0x00, 0x01, static_cast<uint8_t>(s.pesId),
            static_cast<uint8_t>(pesLength >> 8), static_cast<uint8_t>(pesLength),
            0x80, 0x80, 0x05,
            static_cast<uint8_t>(0x21 | (pts >> 29 & 0x0E)),
            static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>(pts >> 14 | 1),
            static_cast<uint8_t>(pts >> 7), static_cast<uint8_t>(pts << 1 | 1)};
        std::memcpy(payload, header, sizeof header);
    }
    if (s.pcr) {
        const uint64_t t = ticks();
        fillPcrPacket(p, s.pid, true, s.continuity, t / 300, static_cast<int>(t % 300), payload,
                      maxPayload - 8);
    } else {
        fillPacket(p, s.pid, true, s.continuity, payload, maxPayload);
    }
    s.continuity = (s.continuity + 1) & 0x0F;
    seal(p);
}

void Generator::timePacket(uint8_t* p, bool tot)
{
    const DateTime t = addSeconds(opt.start, index / packetsPerSlot / slotsPerSecond);
    const Bytes section = tot ? totSection(t, japanTimeOffset()) : tdtSection(t);
    fillSection(p, pid::time, timeContinuity, section.data(), section.size());
    timeContinuity = (timeContinuity + 1) & 0x0F;
    seal(p);
}

void Generator::siPacket(uint8_t* p)
{
    const int64_t slot = index / packetsPerSlot;
    if (slot % timeCycle == 0)
        return timePacket(p, true);
    if (slot % timeCycle == tdtSlot)
        return timePacket(p, false);
    switch (slot % slotsPerSecond) {
    case 1:
        return fromSource(p, sources[nitSource]);
    case 3:
        return fromSource(p, sources[sdtSource]);
    case 5:
    case 7:
    case 9:
        if (!opt.programmes.empty())
            followProgrammes(slot);
        return fromSource(p, sources[eitSource]);
    default:
        std::memcpy(p, nullPacket, len);
    }
}

void Generator::packet(uint8_t* p)
{
    const int position = static_cast<int>(index % packetsPerSlot);
    if (position == 0) {
        for (Source& s : sources)
            s.started = false;
        if (index / packetsPerSlot == opt.changeSlot)
            change();
    }
    const int kind = schedule[position];
    if (kind >= 0)
        return fromSource(p, sources[kind]);
    if (kind == siKind)
        return siPacket(p);
    if (kind == pcrKind) {
        const uint64_t t = ticks();
        fillPcrPacket(p, hdPcrPid, false, 0, t / 300, static_cast<int>(t % 300), nullptr, 0);
        seal(p);
    } else {
        std::memcpy(p, nullPacket, len);
    }
}

size_t Generator::fill(uint8_t* buf, size_t cap)
{
    size_t n = 0;
    // Junk comes from a stream of its own, so that the packets are the same with or without it.
    for (; junkLeft > 0 && n < cap; junkLeft--) {
        junkState = junkState * 6364136223846793005ull + 1442695040888963407ull;
        const uint8_t b = static_cast<uint8_t>(junkState >> 56);
        buf[n++] = b == syncByte ? 0 : b;
    }
    while (n < cap) {
        if (stageAt < stageEnd) {
            const size_t k = std::min(cap - n, static_cast<size_t>(stageEnd - stageAt));
            std::memcpy(buf + n, stage + stageAt, k);
            stageAt += static_cast<int>(k);
            n += k;
        } else if (index < total && cap - n >= static_cast<size_t>(len)) {
            packet(buf + n);
            index++;
            n += len;
        } else if (index < total || tailLeft > 0) {
            // A packet that does not fit the block, or the cut-off tail: staged, then copied.
            packet(stage);
            stageAt = 0;
            stageEnd = index < total ? len : tailLeft;
            if (index < total)
                index++;
            else
                tailLeft = 0;
        } else {
            break;
        }
    }
    return n;
}

uint64_t Generator::size() const
{
    return static_cast<uint64_t>(opt.junk > 0 ? opt.junk : 0) + static_cast<uint64_t>(total) * len +
           static_cast<uint64_t>(std::clamp(opt.tail, 0, len - 1));
}

Bytes generate(const Options& options)
{
    Generator g(options);
    Bytes out(g.size());
    size_t at = 0;
    while (at < out.size()) {
        const size_t n = g.fill(out.data() + at, out.size() - at);
        if (n == 0)
            break;
        at += n;
    }
    out.resize(at);
    return out;
}

}
