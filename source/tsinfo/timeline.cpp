#include "timeline.h"

#include "scan.h"

#include <cstdlib>

namespace tsinfo {

namespace {

constexpr int64_t tenthsPerSecond = 10;

double secondsOf(int64_t tenths) { return static_cast<double>(tenths) / tenthsPerSecond; }

}

void Timeline::tick(int pid, const uint8_t* p)
{
    DateTime time;
    if (pid == patPid)
        clock.countPat();
    else if (!believedTime(p, &time) || !clock.timePacket(seconds(time)))
        return;
    const int64_t reading = clock.elapsedTenths();
    if (read == 1)   // the first packet
        origin = reading;
    const int64_t second = floorDiv(reading - origin, tenthsPerSecond);
    if (second != rateSecond) {
        countRates();
        rateSecond = second;
    }
    now = reading - origin;
    r->duration = secondsOf(now);
    if (pid == timePid && !r->start)
        r->start = secondsOf(seconds(time) * tenthsPerSecond - now);
}

// The packets counted since the last time go to the rates of their PIDs' owners in rateSecond.
void Timeline::countRates()
{
    const bool kept = rateSecond >= 0 && rateSecond < static_cast<int64_t>(rateSeconds);
    const size_t at = static_cast<size_t>(rateSecond);
    for (int pid = 0; pid < pidCount; pid++) {
        const uint64_t packets = r->perPid[pid] - counted[pid];
        if (packets == 0)
            continue;
        counted[pid] = r->perPid[pid];
        for (uint16_t owner : r->owners[pid]) {
            Rate* rate = kept ? entryOf(r->rates, owner) : nullptr;
            if (!rate)
                continue;
            if (rate->bytes.size() <= at)
                rate->bytes.resize(at + 1);
            rate->bytes[at] += packets * shortPacket;
        }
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
    if (!inBurst || std::llabs(now - lastIncident) > tenthsPerSecond)
        openBurst();
    lastIncident = now;
    if (!keptBurst)
        return;
    Burst& b = r->bursts.back();
    burstEnd = std::max(burstEnd, now);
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

void Timeline::changed(int serviceId, int eventId) { r->changes.push_back({secondsOf(now), serviceId, eventId}); }

void Timeline::finish()
{
    countRates();
    size_t seconds = rateSecond >= 0 ? static_cast<size_t>(rateSecond) + 1 : 0;
    for (const Rate& rate : r->rates)
        seconds = std::max(seconds, rate.bytes.size());
    seconds = std::min(seconds, rateSeconds);
    for (Rate& rate : r->rates)
        rate.bytes.resize(seconds);
}

}
