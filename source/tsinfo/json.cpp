/*
 * Builds one JSON object from a report and prints it as a single line. printJson makes a View of
 * the report for the derived figures, such as the totals and the broadcast time of a clock
 * reading, and the helpers build the nested arrays. What is not known is written as null and its
 * key stays, so a script finds the same top-level keys in each line. The object is complete in
 * memory before it is printed.
 */
#include "json.h"
#include "names.h"
#include "view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace tsinfo {

namespace {

// Keys stay in the order they are written in, the order the manual lists them.
using Json = nlohmann::ordered_json;

Json timeOf(const DateTime& t) { return timeText(t, 'T'); }

// Only an absent name becomes null; one that is there but empty still goes through nameText.
Json nameOf(const std::optional<std::string>& bytes) { return bytes ? Json(nameText(*bytes)) : Json(); }

Json eventOf(const Event& e)
{
    Json j = Json::object();
    j["event"] = e.eventId;
    j["start"] = e.start ? timeOf(*e.start) : Json();
    // A negative duration stands for one that is not known; 0 is a real value and is printed.
    j["duration"] = e.duration >= 0 ? Json(e.duration) : Json();
    j["name"] = nameOf(e.name);
    return j;
}

// Every service that the PAT, the SDT or an EIT present section names, by service id.
Json servicesOf(const Report& r)
{
    // The set lists an id once, however many of the three sources name it, and puts the services
    // in ascending order.
    std::set<int> ids;
    for (const Program& p : r.programs)
        ids.insert(p.serviceId);
    for (const ServiceName& s : r.services)
        ids.insert(s.serviceId);
    for (const Presents& p : r.present)
        ids.insert(p.serviceId);
    Json services = Json::array();
    for (int id : ids) {
        const Program* program = find(r.programs, id);
        const ServiceName* named = find(r.services, id);
        const Presents* presents = find(r.present, id);
        Json present = Json::array();
        if (presents) {
            for (const Event& e : presents->first)
                present.push_back(eventOf(e));
            // count covers all the events, first only the leading ones kept. With 9 events and 4
            // kept, the array gets 5 entries, the fifth being last; when first holds them all,
            // last is not added again.
            if (static_cast<size_t>(presents->count) > presents->first.size())
                present.push_back(eventOf(presents->last));
        }
        Json s = Json::object();
        s["service"] = id;
        s["pmt_pid"] = program ? Json(program->pmtPid) : Json();
        s["name"] = named ? Json(nameText(named->name)) : Json();
        s["present"] = std::move(present);
        services.push_back(std::move(s));
    }
    return services;
}

// The moment whose reading is clock seconds from the first packet's, or null without a time packet.
Json momentOf(const View& v, double clock)
{
    const auto time = v.timeOf(clock);
    return time ? Json(timeAt(*time, 'T')) : Json();
}

Json burstsOf(const View& v)
{
    const Report& r = v.r;
    Json bursts = Json::array();
    for (const Burst& b : r.bursts) {
        Json pids = Json::array();
        // The library takes a braced list of pairs that each begin with a string as an object, not
        // as an array.
        for (const Burst::Pid& p : b.pids)
            pids.push_back({{"pid", p.pid}, {"drops", p.drops}, {"errors", p.errors}});
        Json present = Json::array();
        for (const Burst::Present& p : b.present)
            present.push_back({{"service", p.serviceId}, {"event", p.eventId ? Json(*p.eventId) : Json()}});
        Json j = Json::object();
        j["time"] = momentOf(v, b.clock);
        j["offset"] = b.offset;
        j["packet"] = b.packet;
        j["seconds"] = b.seconds;
        j["pids"] = std::move(pids);
        j["present"] = std::move(present);
        bursts.push_back(std::move(j));
    }
    return bursts;
}

Json pidsOf(const Report& r)
{
    Json pids = Json::array();
    for (int pid = 0; pid < pidCount; pid++) {
        // A PID without packets is left out, so the list holds only what the recording carries.
        if (!r.perPid[pid])
            continue;
        Json p = Json::object();
        p["pid"] = pid;
        p["packets"] = r.perPid[pid];
        p["drops"] = r.drops[pid];
        p["errors"] = r.errors[pid];
        p["scrambled"] = r.scrambled[pid];
        p["content"] = contentOf(r, pid);
        p["services"] = r.owners[pid];
        pids.push_back(std::move(p));
    }
    return pids;
}

// Each service's rate, in Mbit/s to the kbit/s, a figure for each step.
Json ratesOf(const Report& r)
{
    Json rates = Json::array();
    for (const Rate& rate : r.rates) {
        Json mbps = Json::array();
        // Rounds to three decimals: 12.34567 becomes 12.346.
        for (double m : rate.mbps)
            mbps.push_back(std::round(m * 1000) / 1000);
        // The cast makes step print as an integer, with no decimal point.
        rates.push_back({{"service", rate.serviceId}, {"step", static_cast<int64_t>(r.rateStep)}, {"mbps", std::move(mbps)}});
    }
    return rates;
}

}

void printJson(FILE* out, const char* name, const Report& r)
{
    const View v(r);
    Json j = Json::object();
    // A file's name is bytes; one that is not UTF-8 is shown with U+FFFD where it is not.
    j["file"] = name;
    j["size"] = r.size;
    // A length of 0 means that none was found, and is shown as null.
    j["packet_size"] = r.packetLength ? Json(r.packetLength) : Json();
    j["packets"] = r.packets;
    // last is read on the strength of first alone, so View has to set both or neither.
    if (v.first) {
        j["time"]["first"] = timeOf(*v.first);
        j["time"]["last"] = timeOf(*v.last);
    } else {
        j["time"] = nullptr;
    }
    j["services"] = servicesOf(r);
    j["pids"] = pidsOf(r);
    j["drops"] = v.drops;
    j["errors"] = v.errors;
    j["scrambled"] = v.scrambled;
    j["bursts"] = burstsOf(v);
    j["rates"] = ratesOf(r);
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
    // each file stays one line. false leaves characters beyond ASCII as UTF-8; replace is needed
    // because dump by default throws on bytes that are not UTF-8.
    const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fprintf(out, "%s\n", line.c_str());
}

}
