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
constexpr int16_t extraKind = -4;   // the full tables' caption and data streams, in turn

constexpr int hdPcrPerSlot = 2;     // a PCR every 50 ms
constexpr int timeCycle = 5 * slotsPerSecond;
constexpr int tdtSlot = 2 * slotsPerSecond;

constexpr int patSource = 0;        // the PAT's source, then the PMTs' in the order of programs()
constexpr int firstPmtSource = 1;
constexpr int opening = 6;          // PAT, SI and the four PMTs
constexpr int programmeEventBase = 0x2001;   // clear of the hourly events' ids
constexpr int hdService = 0x01;
constexpr int dataStreams = 9;      // of a full-size PMT: the entry component and eight more
// Packets of the full tables' caption and data streams in a slot: some three a second of each,
// in room that leaves null packets over after the layout change too.
constexpr int extrasPerSlot = 12;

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

// An HD service as its full-size PMT names it: video and audio, then captions and superimposed
// text, then data carousels, on PIDs 0x0n30, 0x0n38 and 0x0n40 to 0x0n48 of the n-th HD service.
Program fullProgram(Program p)
{
    const int base = ((p.serviceId & 0x0F) + 1) << 8;
    auto& s = p.streams;
    s.erase(std::remove_if(s.begin(), s.end(), [](const Pes& e) { return e.dataComponent >= 0; }), s.end());
    s.push_back({base + 0x30, 0x06, 0xBD, 1, 0x30, 0x0008});
    s.push_back({base + 0x38, 0x06, 0xBD, 1, 0x38, 0x0008});
    for (int k = 0; k < dataStreams; k++)
        s.push_back({base + 0x40 + k, 0x0D, 0x3C, 1, 0x40 + k, 0x000C});
    return p;
}

// The streams that an HD service's full-size PMT names and its short one does not.
std::vector<Pes> extraStreams(const Program& p)
{
    std::vector<Pes> extra;
    if (p.serviceType != hdService)
        return extra;
    for (const Pes& e : fullProgram(p).streams)
        if (std::none_of(p.streams.begin(), p.streams.end(), [&](const Pes& known) { return known.pid == e.pid; }))
            extra.push_back(e);
    return extra;
}

// The additional_data_component_info of a full-size table: captions (0x0008) program-synchronous,
// superimposed text asynchronous; data (0x000C) a BML carousel whose first component is the entry.
Bytes componentInfo(const Pes& e)
{
    if (e.dataComponent == 0x0008)
        return {static_cast<uint8_t>(e.componentTag == 0x30 ? 0x3D : 0x3C)};
    if (e.componentTag == 0x40)
        return {0x30, 0x1F, 0x00, 0x01, 0x00, 0x00, 0x0F, 0x7F};   // auto-start entry, BML 1.0
    return {0x1F, 0x0F, 0x7F};
}

// The ES_info loop: the component tag, and the data_component_descriptor of captions and data;
// a full-size table adds what real ones carry, the video's decode control (1080i) included.
Bytes esInfo(const Pes& e, bool full)
{
    Bytes d = streamIdentifier(e.componentTag);
    Bytes more;
    if (e.dataComponent >= 0) {
        Bytes component = {0x00, static_cast<uint8_t>(e.dataComponent)};
        if (full) {
            const Bytes info = componentInfo(e);
            component.insert(component.end(), info.begin(), info.end());
        }
        more = descriptor(0xFD, component);
    } else if (full && e.streamType == 0x02) {
        more = descriptor(0xC8, {0x07});
    }
    d.insert(d.end(), more.begin(), more.end());
    return d;
}

// With full tables, an HD service's PMT names its caption and data streams too and carries a
// digital_copy_control_descriptor (copy once), as on the air.
Bytes pmtOf(const Program& p, int version, bool fullTables)
{
    const bool full = fullTables && p.serviceType == hdService;
    std::vector<Elementary> streams;
    for (const Pes& e : full ? fullProgram(p).streams : p.streams)
        streams.push_back({e.streamType, e.pid, esInfo(e, full)});
    return pmtSection(p.serviceId, p.pcrPid, streams, full ? descriptor(0xC1, {0x84}) : Bytes{}, version);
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

// The schedule with the null packets after its opening shared out among kinds by their weights;
// what the weights leave stays null.
std::vector<int16_t> intoNulls(std::vector<int16_t> schedule, std::vector<int16_t> kinds, std::vector<int> weights)
{
    const int nulls = static_cast<int>(std::count(schedule.begin() + opening, schedule.end(), nullKind));
    int taken = 0;
    for (int w : weights)
        taken += w;
    kinds.insert(kinds.begin(), nullKind);
    weights.insert(weights.begin(), nulls - taken);
    const std::vector<int16_t> fill = spread(kinds, weights, nulls);
    size_t used = 0;
    for (auto k = schedule.begin() + opening; k != schedule.end(); ++k)
        if (*k == nullKind)
            *k = fill[used++];
    return schedule;
}

// How many packets a section of size bytes spans.
int packetsOf(size_t size)
{
    const size_t first = maxPayload - 1;   // behind the pointer_field
    const size_t rest = size > first ? size - first : 0;
    return 1 + static_cast<int>((rest + maxPayload - 1) / maxPayload);
}

}

Generator::Generator(const Options& options)
    : opt(options),
      len(options.packetLength == parityPacketSize ? parityPacketSize : packetSize),
      total(std::min(options.slots, INT64_MAX / packetsPerSlot) * packetsPerSlot),
      junkLeft(options.junk > 0 ? options.junk : 0),
      tailLeft(std::clamp(options.tail, 0, len - 1)),
      state(options.seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull),
      junkState(options.seed),
      extraState((options.seed ^ 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull | 1)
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
        addPsi(p.pmtPid, {pmtOf(p, 0, opt.fullTables)});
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
    if (opt.fullTables)
        for (const Program& p : programs())
            for (const Pes& e : extraStreams(p))
                addExtra(e.pid, e.pesId, extraState);
    extrasOnAir = extras.size();
    if (opt.changeSlot >= 0)
        prepareChange();
    if (opt.fullTables) {
        schedule = withTables(schedule);
        if (opt.changeSlot >= 0)
            laterSchedule = withTables(laterSchedule);
    }
}

void Generator::seal(uint8_t* p) const
{
    if (len == parityPacketSize)
        putParity(p);
}

// The packets of a section as the source's variant, each of them for each continuity value.
void Generator::renderPsi(const Source& s, int variant, const Bytes& section)
{
    for (int cc = 0; cc < counters; cc++) {
        size_t done = 0;
        for (int part = 0; part < s.packets; part++) {
            const size_t k = static_cast<size_t>(variant) * s.packets + part;
            uint8_t* p = &arena[s.base + (k * counters + cc) * len];
            done += part == 0 ? fillSection(p, s.pid, cc, section.data(), section.size())
                              : fillSectionRest(p, s.pid, cc, section.data() + done, section.size() - done);
            seal(p);
        }
    }
}

void Generator::addPsi(int pid, const std::vector<Bytes>& sections)
{
    int packets = 1;
    for (const Bytes& section : sections)
        packets = std::max(packets, packetsOf(section.size()));
    Source s{pid, static_cast<int>(sections.size()), packets, arena.size(), 0, false, 0, 0, 0, false, false};
    arena.resize(arena.size() + sections.size() * packets * counters * len);
    for (size_t v = 0; v < sections.size(); v++)
        renderPsi(s, static_cast<int>(v), sections[v]);
    sources.push_back(s);
}

void Generator::addPes(int pid, int pesId, int perSlot, bool pcr, uint64_t& bodyState, bool extra)
{
    Source s{pid, bodies, 1, arena.size(), pesId, pcr, perSlot, 0, 0, false, extra};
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

// A stream that only a full-size PMT names, taking turns with the others; its choices come from
// a random stream of their own, so that the other packets stay as they were.
void Generator::addExtra(int pid, int pesId, uint64_t& bodyState)
{
    extras.push_back(static_cast<int>(sources.size()));
    addPes(pid, pesId, 1, false, bodyState, true);
}

// A layout with full tables: the second packets of its PMTs, each soon after the first, and the
// turns of their streams take the place of null packets.
std::vector<int16_t> Generator::withTables(std::vector<int16_t> layout) const
{
    auto room = layout.begin() + opening;
    for (size_t k = 0; k < sources.size(); k++) {
        const auto kind = static_cast<int16_t>(k);
        if (std::find(layout.begin(), layout.end(), kind) == layout.end())
            continue;
        for (int part = 1; part < sources[k].packets; part++) {
            room = std::find(room, layout.end(), nullKind);
            *room = kind;
        }
    }
    return intoNulls(layout, {extraKind}, {extrasPerSlot});
}

// The later layout's sources and schedule: the new PMT joins the opening, the new streams take
// the place of null packets, one null packet fewer makes room for the PMT. Their payloads come
// from a random stream of their own, so that the recording up to the change stays as it was.
void Generator::prepareChange()
{
    const int pmt = static_cast<int>(sources.size());
    addPsi(addedProgram.pmtPid, {pmtOf(addedProgram, 0, opt.fullTables)});
    uint64_t bodyState = (opt.seed ^ 0x5851F42D4C957F2Dull) | 1;
    std::vector<Pes> added = addedProgram.streams;
    added.push_back(addedAudio);
    std::vector<int16_t> kinds;
    std::vector<int> weights;
    for (const Pes& e : added) {
        kinds.push_back(static_cast<int16_t>(sources.size()));
        weights.push_back(e.perSlot);
        addPes(e.pid, e.pesId, e.perSlot, false, bodyState);
    }
    if (opt.fullTables)
        for (const Pes& e : extraStreams(addedProgram))
            addExtra(e.pid, e.pesId, bodyState);
    std::vector<int16_t> shifted(schedule.begin(), schedule.begin() + opening);
    shifted.push_back(static_cast<int16_t>(pmt));
    shifted.insert(shifted.end(), schedule.begin() + opening, schedule.end());
    shifted.erase(std::find(shifted.rbegin(), shifted.rend(), nullKind).base() - 1);
    laterSchedule = intoNulls(shifted, kinds, weights);
}

// The PAT and the first service's PMT take their new versions as the change slot opens.
void Generator::change()
{
    std::vector<Program> later = programs();
    later[0].streams.insert(later[0].streams.begin() + 2, addedAudio);
    later.insert(later.end() - 1, addedProgram);
    renderPsi(sources[patSource], 0, patOf(later, 1));
    renderPsi(sources[firstPmtSource], 0, pmtOf(later[0], 1, opt.fullTables));
    schedule.swap(laterSchedule);
    extrasOnAir = extras.size();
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

uint64_t Generator::draw(const Source& s)
{
    return xorshift(s.extra ? extraState : state);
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
    const int k = s.pesId ? static_cast<int>(draw(s) >> 62) : s.turn++ % (s.variants * s.packets);
    std::memcpy(p, &arena[s.base + (static_cast<size_t>(k) * counters + s.continuity) * len], len);
    s.continuity = (s.continuity + 1) & 0x0F;
}

// The first packet of a PES (or of a carousel section): timestamps from the clock, the rest of
// the payload from a random body.
void Generator::pesStart(uint8_t* p, Source& s)
{
    const uint8_t* body = &arena[s.base + static_cast<size_t>(draw(s) >> 62) * counters * len + 4];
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
    if (kind == extraKind)
        return fromSource(p, sources[extras[extraTurn++ % extrasOnAir]]);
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
