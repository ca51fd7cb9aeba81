#include "timeline.h"
#include "packet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tsinfo {

namespace {

constexpr int64_t tenthsPerSecond = 10;
// A step back of the clock by more than this, in tenths, is the broadcast time's own (recordings joined),
// not the rounding of a time packet to its second.
constexpr int64_t roundingTenths = 20;
constexpr double pcrTicksPerSecond = 27e6;
constexpr uint64_t pcrWrap = (uint64_t(1) << 33) * 300;   // the PCR counts modulo this
// The PCR comes at least every 0.1 s, and steps on across a gap in reception; a step of more than this is
// another stream's PCR (recordings joined), which starts anywhere in its 26.5 hours.
constexpr double maxPcrStep = 60.0;
// The PCR and the clock, set by a time packet, disagree by more than its rounding: the PCR started anew.
constexpr double maxPcrDrift = 3.0;
// PAT packets without a PCR on the PID that marks, after which the PATs mark again.
constexpr int patsForPcr = 20;

double secondsOf(int64_t tenths) { return static_cast<double>(tenths) / tenthsPerSecond; }

// The PCR of a packet that has one (hasPcr), in 27 MHz ticks: its 33-bit base times 300 and its extension.
uint64_t pcrOf(const uint8_t* p)
{
    const uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 | uint64_t(p[9]) << 1 |
                          p[10] >> 7;
    return base * 300 + ((p[10] & 1) << 8 | p[11]);
}

}

void Timeline::tick(int pid, const uint8_t* p)
{
    DateTime time;
    if (pid == patPid) {
        clock.countPat();
        if (reference >= 0 && ++patsWithoutPcr > patsForPcr)
            reference = -1;
    } else if (!believedTime(p, &time) || !clock.timePacket(seconds(time))) {
        return;
    }
    const int64_t at = clock.elapsedTenths();
    if (read == 1)   // the first packet
        origin = at;
    const int64_t moved = at - origin - reading;
    reading = at - origin;
    r->last = secondsOf(reading);
    // The recording's time follows the clock, but not back: a step back of a time packet's rounding holds it
    // until the clock catches up; a longer one is the broadcast time's, and counts as none.
    if (moved < -roundingTenths) {
        behind -= moved;
        r->steppedBack = true;
    }
    now = std::max(now, reading + behind);
    r->duration = secondsOf(now);
    if (pid == timePid) {
        clockSet = true;
        if (!r->start)
            r->start = secondsOf(seconds(time) * tenthsPerSecond - reading);
    }
    if (pid == patPid && reference < 0)
        mark(secondsOf(now));
}

// A PCR: on the PID that marks, or the first of a PID to take that part, it places the packets since the
// latest mark in time by how far the PCR moved, a gap in reception included. Where it jumped back or far
// ahead (a discontinuity, recordings joined), the packets came as fast as before; where it strays from the
// clock that a time packet has just set, by more than the time packet's rounding, the clock places them.
void Timeline::pcr(int pid, const uint8_t* p)
{
    if (transportErrorIndicator(p) || (reference >= 0 && pid != reference))
        return;
    const uint64_t ticks = pcrOf(p);
    const double packets = static_cast<double>(read - markedAt);
    double at = secondsOf(now);
    if (reference == pid) {
        const double step = static_cast<double>((ticks + pcrWrap - lastPcr) % pcrWrap) / pcrTicksPerSecond;
        const bool steady = step <= maxPcrStep && !discontinuityIndicator(p);
        const double placed = marked + (steady ? step : packets * secondsPerPacket);
        if (!(clockSet && std::fabs(placed - at) > maxPcrDrift))
            at = placed;
        if (steady && packets > 0)
            secondsPerPacket = step / packets;
    }
    reference = pid;
    lastPcr = ticks;
    patsWithoutPcr = 0;
    mark(at);
}

// Gives the waiting packets to their PIDs' services: those that have a rate, or get one while there is room.
void Timeline::attribute()
{
    for (uint16_t pid : touched) {
        const double bytes = static_cast<double>(waiting[pid] * shortPacket);
        waiting[pid] = 0;
        for (uint16_t owner : r->owners[pid]) {
            if (!entryOf(r->rates, owner))
                continue;
            auto at = std::find_if(owed.begin(), owed.end(), [&](const auto& o) { return o.first == owner; });
            if (at == owed.end())
                at = owed.insert(at, {owner, 0.0});
            at->second += bytes;
        }
    }
    touched.clear();
}

// Places the bytes owed to each service from the latest mark to at, or to the latest mark when at lies
// before it: the recording's time does not run back.
void Timeline::mark(double at)
{
    attribute();
    at = std::max(at, marked);
    for (auto& [serviceId, bytes] : owed) {
        if (bytes > 0)
            spread(entryOf(r->rates, serviceId), bytes, marked, at);
        bytes = 0;
    }
    marked = at;
    markedAt = read;
    clockSet = false;
}

// A recording too long for maxRateSteps steps takes steps twice as long, each the sum of two.
void Timeline::fitSteps(double to)
{
    while (to / r->rateStep >= static_cast<double>(maxRateSteps)) {
        r->rateStep *= 2;
        for (Rate& each : r->rates) {
            std::vector<double>& v = each.mbps;
            for (size_t k = 0; k < v.size(); k++)
                v[k / 2] = (k % 2 ? v[k / 2] : 0) + v[k];
            v.resize((v.size() + 1) / 2);
        }
    }
}

// Adds bytes to the steps of a rate from one moment to another, in proportion to the time of each step
// between them.
void Timeline::spread(Rate* rate, double bytes, double from, double to)
{
    fitSteps(to);
    const double step = r->rateStep;
    const auto first = static_cast<size_t>(from / step), last = static_cast<size_t>(to / step);
    std::vector<double>& v = rate->mbps;
    if (v.size() <= last)
        v.resize(last + 1);
    if (first == last) {
        v[first] += bytes;
        return;
    }
    for (size_t k = first; k <= last; k++) {
        const double in = std::min(to, static_cast<double>(k + 1) * step) - std::max(from, static_cast<double>(k) * step);
        v[k] += bytes * in / (to - from);
    }
}

void Timeline::openBurst()
{
    inBurst = true;
    keptBurst = r->bursts.size() < keptBursts;
    if (!keptBurst) {
        r->burstsLeftOut++;
        return;
    }
    Burst b;
    b.offset = secondsOf(now);
    b.clock = secondsOf(reading);
    b.packet = read - 1;
    r->bursts.push_back(b);
    burstStart = burstEnd = now;
    presentAtBurst.clear();
    for (const Presents& p : r->present)
        if (p.count)
            presentAtBurst.push_back({p.serviceId, p.last.eventId});
}

void Timeline::incident(int pid, bool error)
{
    if (!inBurst || now - lastIncident > tenthsPerSecond)
        openBurst();
    lastIncident = now;
    if (!keptBurst)
        return;
    Burst& b = r->bursts.back();
    burstEnd = now;
    b.seconds = secondsOf(burstEnd - burstStart);
    auto at = std::lower_bound(b.pids.begin(), b.pids.end(), pid,
                               [](const Burst::Pid& e, int p) { return e.pid < p; });
    if (at == b.pids.end() || at->pid != pid) {
        at = b.pids.insert(at, Burst::Pid{pid, 0, 0});
        for (int owner : r->owners[pid]) {
            const auto place = placeOf(b.present, owner);
            if (place != b.present.end() && place->serviceId == owner)
                continue;
            const Burst::Present* then = find(presentAtBurst, owner);
            b.present.insert(place, then ? *then : Burst::Present{owner, std::nullopt});
        }
    }
    (error ? at->errors : at->drops)++;
}

void Timeline::changed(int serviceId, int eventId)
{
    r->changes.push_back({secondsOf(now), secondsOf(reading), serviceId, eventId});
}

// The last packets are placed after the latest mark as the packets before it came, or, on the clock, at
// its reading, and the bytes of each step become its rate; every row covers the recording, a last part
// shorter than half a step joining the step before.
void Timeline::finish()
{
    const double rest = static_cast<double>(read - markedAt);
    mark(reference >= 0 ? marked + rest * secondsPerPacket : secondsOf(now));
    r->duration = marked;
    if (r->rates.empty())
        return;
    // The clock may have moved far on after the last bytes were placed.
    fitSteps(marked);
    const double step = r->rateStep;
    const auto steps = static_cast<size_t>(std::max<int64_t>(1, std::llround(marked / step)));
    const double lastStep = std::max(marked - static_cast<double>(steps - 1) * step, 1.0 / tenthsPerSecond);
    constexpr double bitsPerMbit = 1e6 / 8;
    for (Rate& rate : r->rates) {
        std::vector<double>& v = rate.mbps;
        for (size_t k = steps; k < v.size(); k++)
            v[steps - 1] += v[k];
        v.resize(steps);
        for (size_t k = 0; k < steps; k++)
            v[k] /= (k + 1 == steps ? lastStep : step) * bitsPerMbit;
    }
}

}
