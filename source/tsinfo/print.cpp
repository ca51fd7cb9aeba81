/*
 * Turns a finished Report into text on a stdio stream, as a short summary or a full table. print
 * wraps the report in a View, which supplies the totals, the first and last broadcast time, the
 * time of a clock reading and the names of events, and hands it to one of two printers. Those
 * write the layout themselves and call helpers for the parts that repeat. A section's label is
 * printed on its first line and then replaced by blanks of the same width, so that the lines below
 * it align.
 */
#include "print.h"
#include "names.h"
#include "view.h"

#include <algorithm>
#include <cmath>

namespace tsinfo {

namespace {

constexpr size_t shownEvents = 4;   // present events of each service shown in full, besides the last
// Lines of bursts in the full table; the ones past them are only counted.
constexpr size_t shownBursts = 20;

// A number with thousands separators.
std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    // A comma goes in front of a digit when the digits left, itself included, are a multiple of
    // three: in 86400 that is at i = 2, giving 86,400. The test of i keeps 123456 from starting
    // with a comma.
    for (size_t i = 0; i < digits.size(); i++) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// "5", "-5", "86,400": seconds that may run backwards.
std::string groupedSeconds(int64_t n)
{
    // The sign is taken off in unsigned arithmetic, because negating the lowest int64_t would
    // overflow.
    return n < 0 ? "-" + grouped(0 - static_cast<uint64_t>(n)) : grouped(static_cast<uint64_t>(n));
}

// printBrief cuts the date off by skipping 11 characters of this text, so date and separator must
// keep that length.
std::string timeText(const DateTime& t) { return tsinfo::timeText(t, ' '); }

// "0x2001 2024-04-01 21:00:00 +00:00:40 "Ｐｒｏｇｒａｍｍｅ　１"", the start and duration as dashes when not known.
std::string eventText(const Event& e)
{
    char duration[40] = "+--:--:--";
    // Hours are not wrapped at a day: 5400 gives +01:30:00 and 90000 gives +25:00:00. A negative
    // duration means not known and leaves the dashes.
    if (e.duration >= 0)
        std::snprintf(duration, sizeof duration, "+%02d:%02d:%02d", e.duration / 3600, e.duration / 60 % 60,
                      e.duration % 60);
    return hex(e.eventId, 4) + " " + (e.start ? timeText(*e.start) : "---------- --:--:--") + " " + duration + " " +
           shownName(e.name.value_or(""));
}

// Each service's present events: the first few, how many more, the last.
void printPresent(FILE* out, const Report& r)
{
    const char* label = "  present  ";
    for (const Presents& p : r.present) {
        std::fprintf(out, "%sservice %s  ", label, hex(p.serviceId, 4).c_str());
        const char* indent = "";
        const size_t shown = std::min(p.first.size(), shownEvents);
        for (size_t k = 0; k < shown; k++) {
            std::fprintf(out, "%s%s\n", indent, eventText(p.first[k]).c_str());
            // As wide as what precedes the first event: the label (11), "service " (8), the id (6)
            // and two blanks.
            indent = "                           ";
        }
        // Taken from count, since first stops growing at keptEvents. With 10 events, 4 are shown
        // and 6 remain: "(5 more)" and then the last. With 5 the last follows directly, and with 4
        // it has already been shown among the first.
        const int rest = p.count - static_cast<int>(shown);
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
        // An entry of r.present must hold at least one event, as front() has no meaning on an
        // empty vector.
        const Event& first = p.first.front();
        std::fprintf(out, " %s:%s %s", hex(p.serviceId, 4).c_str(), hex(first.eventId, 4).c_str(),
                     shownName(first.name.value_or("")).c_str());
        // With a single event, first and last are the same one, so the range and the count are
        // left out.
        if (p.count > 1)
            std::fprintf(out, "..%s %s(%d)", hex(p.last.eventId, 4).c_str(),
                         shownName(p.last.name.value_or("")).c_str(), p.count);
    }
    std::fputc('\n', out);
}

// "drops 3 (0x0100: 2, 0x0110: 1)": a figure of the drop check in all, and by PID when not 0.
std::string briefCount(const char* what, uint64_t all, const uint64_t (&perPid)[pidCount])
{
    // The opening bracket comes with the first PID that has a count, and the closing one is added
    // only if there was such a PID; a zero figure therefore reads "drops 0".
    std::string pids;
    for (int pid = 0; pid < pidCount; pid++)
        if (perPid[pid])
            pids += (pids.empty() ? " (" : ", ") + hex(pid, 4) + ": " + std::to_string(perPid[pid]);
    return std::string(what) + " " + std::to_string(all) + (pids.empty() ? "" : pids + ")");
}

// "2 drops", "1 error".
std::string counted(uint64_t n, const char* what)
{
    return grouped(n) + " " + what + (n == 1 ? "" : "s");
}

// "21:00:04", the time of a moment whose reading is clock seconds from the first packet's; "+00:00:04",
// its offset without a time packet.
std::string momentText(const View& v, double clock, double offset)
{
    if (const auto time = v.timeOf(clock)) {
        // The eight characters after the blank are the hours, minutes and seconds; the date and
        // anything finer than a second are dropped.
        const std::string t = timeAt(*time, ' ');
        return t.substr(t.find(' ') + 1, 8);
    }
    // Rounded down, not towards zero, so that each printed second covers a full second on both
    // sides of 0: 4.9 becomes +00:00:04 and -0.5 becomes -00:00:01.
    const int64_t s = static_cast<int64_t>(std::floor(offset));
    const uint64_t a = s < 0 ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    char text[40];
    std::snprintf(text, sizeof text, "%c%02llu:%02llu:%02llu", s < 0 ? '-' : '+',
                  static_cast<unsigned long long>(a / 3600), static_cast<unsigned long long>(a / 60 % 60),
                  static_cast<unsigned long long>(a % 60));
    return text;
}

// "21:00:04  0x0111 (2 drops, 1 error), 0x0112 (1 drop)  "Ｐｒｏｇｒａｍｍｅ　２"": when, where and in which
// programmes.
std::string burstText(const View& v, const Burst& b)
{
    // This blank and the one that comma starts with make the two columns before the first PID.
    std::string text = momentText(v, b.clock, b.offset) + " ";
    const char* comma = " ";
    for (const Burst::Pid& p : b.pids) {
        text += comma + hex(p.pid, 4) + " (";
        if (p.drops)
            text += counted(p.drops, "drop") + (p.errors ? ", " : "");
        if (p.errors)
            text += counted(p.errors, "error");
        text += ")";
        comma = ", ";
    }
    std::vector<std::string> names;
    for (const Burst::Present& p : b.present) {
        // An event that is not known, or that has no name to look up, gives an empty string and is
        // skipped. shownName itself never returns one, since it adds quotes or angle brackets.
        const std::string* named = p.eventId ? v.eventName(p.serviceId, *p.eventId) : nullptr;
        const std::string name = named ? shownName(*named) : "";
        // Services that carry the same programme would repeat its name, so each shown text is
        // listed once, in the order of the services.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    const char* separator = "  ";
    for (const std::string& name : names) {
        text += separator + name;
        separator = ", ";
    }
    return text;
}

// The first bursts, one line each, and how many more.
void printBursts(FILE* out, const View& v)
{
    const Report& r = v.r;
    const char* label = "  bursts   ";
    const size_t shown = std::min(r.bursts.size(), shownBursts);
    for (size_t k = 0; k < shown; k++) {
        std::fprintf(out, "%s%s\n", label, burstText(v, r.bursts[k]).c_str());
        label = "           ";
    }
    // Counted from v.bursts, as r.bursts holds no more than keptBursts. The subtraction is
    // unsigned, so v.bursts must not be smaller than the number shown.
    const uint64_t rest = v.bursts - shown;
    if (rest)
        std::fprintf(out, "%s(%s more)\n", label, grouped(rest).c_str());
}

void printBrief(FILE* out, const char* name, const View& v)
{
    const Report& r = v.r;
    std::fprintf(out, "%-14s %15s bytes %11s packets", name, grouped(r.size).c_str(), grouped(r.packets).c_str());
    if (r.packetLength)
        std::fprintf(out, " of %d", r.packetLength);
    // Skipping 11 characters leaves the time of day. The pointers stay valid because the temporary
    // strings live until the call ends. A first time implies a last one, which is not tested
    // separately.
    if (v.first)
        std::fprintf(out, ", time %s to %s", timeText(*v.first).c_str() + 11, timeText(*v.last).c_str() + 11);
    std::fputs("\n    PIDs", out);
    for (int pid = 0; pid < pidCount; pid++)
        if (r.perPid[pid])
            std::fprintf(out, " %s", hex(pid, 4).c_str());
    std::fputc('\n', out);
    std::fprintf(out, "    %s, %s, %s\n", briefCount("drops", v.drops, r.drops).c_str(),
                 briefCount("errors", v.errors, r.errors).c_str(),
                 briefCount("scrambled", v.scrambled, r.scrambled).c_str());
    printBriefPresent(out, r);
}

void printFull(FILE* out, const char* name, const View& v)
{
    const Report& r = v.r;
    std::fprintf(out, "%s\n", name);
    std::fprintf(out, "  size     %s bytes\n", grouped(r.size).c_str());
    // Without a packet length there are no packets to tabulate, so the report ends here.
    if (!r.packetLength) {
        std::fputs("  packets  none: no run of 188- or 204-byte packets found\n", out);
        return;
    }
    std::fprintf(out, "  packets  %s of %d bytes\n", grouped(r.packets).c_str(), r.packetLength);
    if (r.leading || r.trailing || r.lost)
        std::fprintf(out, "  other    %s bytes before the first packet, %s after the last, %s lost between\n",
                     grouped(r.leading).c_str(), grouped(r.trailing).c_str(), grouped(r.lost).c_str());
    // The span is negative when the last time lies before the first, hence groupedSeconds.
    if (v.first)
        std::fprintf(out, "  time     %s to %s, %s s (from %d TOT and %d TDT)\n", timeText(*v.first).c_str(),
                     timeText(*v.last).c_str(), groupedSeconds(seconds(*v.last) - seconds(*v.first)).c_str(), r.tot,
                     r.tdt);
    else
        std::fputs("  time     no TDT or TOT\n", out);
    printServices(out, r);
    printPresent(out, r);
    // The widths here, in the rows and in the total must change together; the share's 7 columns
    // are 6 for the number and 1 for the percent sign.
    std::fprintf(out, "  %-6s %11s %7s %7s %7s %9s  %s\n", "PID", "packets", "share", "drops", "errors", "scrambled",
                 "content");
    for (int pid = 0; pid < pidCount; pid++) {
        // Besides keeping the table short, this keeps the share below from dividing by zero, as a
        // PID with packets means that r.packets is not 0.
        if (!r.perPid[pid])
            continue;
        std::fprintf(out, "  %s %11s %6.1f%% %7s %7s %9s  %s\n", hex(pid, 4).c_str(), grouped(r.perPid[pid]).c_str(),
                     100.0 * static_cast<double>(r.perPid[pid]) / static_cast<double>(r.packets),
                     grouped(r.drops[pid]).c_str(), grouped(r.errors[pid]).c_str(), grouped(r.scrambled[pid]).c_str(),
                     contentOf(r, pid).c_str());
    }
    std::fprintf(out, "  %-6s %11s %6.1f%% %7s %7s %9s\n", "total", grouped(r.packets).c_str(), 100.0,
                 grouped(v.drops).c_str(), grouped(v.errors).c_str(), grouped(v.scrambled).c_str());
    printBursts(out, v);
}

}

void print(FILE* out, const char* name, const Report& r, bool brief)
{
    const View v(r);
    if (brief)
        printBrief(out, name, v);
    else
        printFull(out, name, v);
}

}
