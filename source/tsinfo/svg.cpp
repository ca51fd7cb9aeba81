#include "svg.h"
#include "names.h"
#include "view.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <iterator>

namespace tsinfo {

namespace {

// The canvas, in pixels: the heading, a band of programme labels, the plot, its time axis, the legend.
constexpr int width = 1200;
constexpr int left = 64;               // room for the rate axis
constexpr int right = 32;              // room for half a time label
constexpr int plotWidth = width - left - right;
constexpr int plotHeight = 300;
constexpr int headingHeight = 58;
constexpr int rowHeight = 15;          // a row of programme labels
constexpr size_t maxRows = 6;
constexpr int legendRowHeight = 20;
constexpr double labelSize = 11;       // font size of the programme labels
constexpr double labelWidth = 240;     // the widest label; its tooltip has the whole name
constexpr double labelPad = 3;         // between a line and its label
constexpr double labelGap = 8;         // between two labels in a row
constexpr double markWidth = 2;        // the narrowest mark of a burst
constexpr double lossStrip = 10;       // the solid red strip of a burst along the plot's top
constexpr int timeTicks = plotWidth / 100;   // at most, so that their labels stay apart

// Service colours, red left out: it is the losses'.
const char* const palette[] = {"#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#17becf", "#e377c2", "#bcbd22"};
// Each service's line its own dashes besides its colour, drawn in order, so that a line that runs on another
// (two services of equal rate) leaves it showing between its dashes.
const char* const rateDashes[] = {"", "9 5", "3 4", "12 3 3 3", "6 6", "2 7", "15 5", "4 2 1 2"};
// Names are Japanese: the fonts that have their glyphs come first, the generic family last.
const char* const fonts = "'Noto Sans CJK JP', 'Noto Sans JP', 'IPAexGothic', 'IPAGothic', 'TakaoGothic', "
                          "'Hiragino Sans', 'Yu Gothic', Meiryo, sans-serif";
const char* const lossColour = "#d62728";
const char* const otherColour = "#555555";   // a service whose rate is not drawn

// printf into a string, for numbers; names go through xml().
std::string f(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Text as XML character data or attribute value: the specials escaped, and what XML cannot hold (bytes
// that are not UTF-8, control characters) as U+FFFD, so that no name breaks the document.
std::string xml(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        const char32_t c = nextCode(text, &at);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c == notUtf8 || (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF)
                out += "\xEF\xBF\xBD";
            else
                out.append(text, from, at - from);
        }
    }
    return out;
}

// About how wide text is drawn at size: East Asian wide characters take an em, the others about 0.6.
double textWidth(const std::string& text, double size)
{
    double w = 0;
    for (size_t at = 0; at < text.size();) {
        const char32_t c = nextCode(text, &at);
        w += (c >= 0x1100 && c != notUtf8 ? 1.0 : 0.6) * size;
    }
    return w;
}

// Text cut to whole characters and an ellipsis where it is wider than room.
std::string shortened(const std::string& text, double room, double size)
{
    if (textWidth(text, size) <= room)
        return text;
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        nextCode(text, &at);
        const std::string longer = kept + text.substr(from, at - from);
        if (textWidth(longer + ellipsis, size) > room)
            break;
        kept = longer;
    }
    return kept + ellipsis;
}

// "21:04:05" ("21:04" without seconds): the broadcast's time of day at a moment when there is one (time),
// else the hours, minutes and seconds from the first packet to it (offset).
std::string clock(std::optional<double> time, double offset, bool withSeconds)
{
    int64_t h, m, s;
    if (time) {
        const DateTime t = wholeSecondAt(*time);
        h = t.hour, m = t.minute, s = t.second;
    } else {
        const auto n = static_cast<int64_t>(std::floor(std::round(offset * 10) / 10));
        h = n / 3600, m = n / 60 % 60, s = n % 60;
    }
    return withSeconds ? f("%02lld:%02lld:%02lld", (long long)h, (long long)m, (long long)s)
                       : f("%02lld:%02lld", (long long)h, (long long)m);
}

// "2:00:05": a length of time.
std::string lengthText(double seconds)
{
    const auto n = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    return f("%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
}

// "3 drops", "1 error".
std::string counted(uint64_t n, const char* what)
{
    return f("%llu %s%s", (unsigned long long)n, what, n == 1 ? "" : "s");
}

std::string serviceName(const View& v, int serviceId)
{
    const std::string* name = v.serviceName(serviceId);
    return name ? nameText(*name) : "service " + hex(serviceId, 4);
}

// The name of a service's event as its present events give it.
std::string eventName(const View& v, int serviceId, int eventId)
{
    const std::string* name = v.eventName(serviceId, eventId);
    return name ? nameText(*name) : "event " + hex(eventId, 4);
}

// The colour of the kth rate's line.
const char* rateColour(size_t k) { return palette[k % std::size(palette)]; }

// The dashes of the kth rate's line, as an attribute; none for the first.
std::string dashesOf(size_t k)
{
    const char* dashes = rateDashes[k % std::size(rateDashes)];
    return *dashes ? std::string(" stroke-dasharray=\"") + dashes + "\"" : "";
}

const char* colourOf(const Report& r, int serviceId)
{
    for (size_t k = 0; k < r.rates.size(); k++)
        if (r.rates[k].serviceId == serviceId)
            return rateColour(k);
    return otherColour;
}

// 1, 2 or 5 times a power of ten: the step of a grid of about five lines up to top.
double rateStep(double top)
{
    const double raw = top / 5, power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// The seconds between two ticks of the time axis: a step of the clock, the shortest that keeps them apart.
int64_t timeStep(double span)
{
    static const int64_t steps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                    600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    for (int64_t s : steps)
        if (span / static_cast<double>(s) <= timeTicks)
            return s;
    return static_cast<int64_t>(std::ceil(span / timeTicks / 86400)) * 86400;
}

struct Point {
    double offset;   // the middle of its step
    double mbps;
};

// A service's rate, a point for each step, from its first packets to its last (a service that a change of
// the PAT adds or drops has a line only while it is there).
std::vector<Point> pointsOf(const Rate& rate, double step, double end)
{
    std::vector<Point> points;
    for (size_t k = 0; k < rate.mbps.size(); k++) {
        const double from = static_cast<double>(k) * step;
        points.push_back({(from + std::min(from + step, std::max(end, from))) / 2, rate.mbps[k]});
    }
    const auto some = [](const Point& p) { return p.mbps > 0; };
    points.erase(std::find_if(points.rbegin(), points.rend(), some).base(), points.end());
    points.erase(points.begin(), std::find_if(points.begin(), points.end(), some));
    return points;
}

// A programme label: beside its line, to the right or, near the right edge, to the left.
struct Label {
    double x;
    size_t row = 0;
    std::string text;
    bool leftOfLine = false;
    double from() const { return leftOfLine ? x - labelPad - textWidth(text, labelSize) : x; }
    double to() const { return leftOfLine ? x : x + labelPad + textWidth(text, labelSize); }
};

// Puts each label in the lowest row where it clears the labels before it. When none of the rows has room,
// the row that frees first takes it, and the label that ends that row is shortened to make room.
std::vector<Label> layOut(const std::vector<std::pair<double, std::string>>& lines)
{
    std::vector<Label> labels;
    std::vector<size_t> ends;   // of each row, the label that ends it
    for (const auto& [x, name] : lines) {
        Label l{x, 0, shortened(name, labelWidth, labelSize), false};
        const double room = width - 4 - x - labelPad;
        if (textWidth(l.text, labelSize) > room) {
            l.leftOfLine = room < labelWidth / 2;
            if (!l.leftOfLine)
                l.text = shortened(l.text, room, labelSize);
        }
        const auto clear = [&](size_t row) { return labels[ends[row]].to() + labelGap <= l.from(); };
        size_t row = 0;
        while (row < ends.size() && !clear(row))
            row++;
        if (row == maxRows) {
            row = 0;
            for (size_t k = 1; k < ends.size(); k++)
                if (labels[ends[k]].to() < labels[ends[row]].to())
                    row = k;
            Label& before = labels[ends[row]];
            if (!before.leftOfLine)
                before.text = shortened(before.text, l.from() - labelGap - before.x - labelPad, labelSize);
        }
        if (row == ends.size())
            ends.push_back(0);
        ends[row] = labels.size();
        l.row = row;
        labels.push_back(l);
    }
    return labels;
}

// What a burst's tooltip says: its time and length, each PID's counts, and the programmes it hit.
std::string burstTitle(const View& v, const Burst& b)
{
    std::string t = clock(v.timeOf(b.clock), b.offset, true);
    if (b.seconds > 0)
        t += f(", %.1f s", b.seconds);
    for (const Burst::Pid& p : b.pids) {
        t += "\n" + hex(p.pid, 4) + ":";
        if (p.drops)
            t += " " + counted(p.drops, "drop") + (p.errors ? "," : "");
        if (p.errors)
            t += " " + counted(p.errors, "error");
    }
    for (const Burst::Present& p : b.present)
        t += "\n" + serviceName(v, p.serviceId) + ": " +
             (p.eventId ? eventName(v, p.serviceId, *p.eventId) : std::string("no programme yet"));
    return t;
}

class Picture {
public:
    Picture(const char* name, const Report& r);
    std::string text() const;

private:
    // Inside the plot, whatever the offset: the plot spans the recording.
    double x(double offset) const { return left + std::clamp(offset / span_, 0.0, 1.0) * plotWidth; }
    double y(double mbps) const { return bottom() - mbps / rateTop_ * plotHeight; }
    double bottom() const { return top_ + plotHeight; }
    double rowTop(size_t row) const { return top_ - 6 - static_cast<double>(row + 1) * rowHeight; }
    void heading(const char* name);
    void grid();
    void bursts();
    void rates();
    void programmes();
    void legend();

    const Report& r_;
    const View v_;
    double span_;                             // seconds across the plot
    std::vector<std::vector<Point>> points_;  // of each rate
    double rateTop_ = 1;                      // Mbit/s at the plot's top
    std::vector<Label> labels_;               // of each change
    double top_ = 0;                          // of the plot
    double height_ = 0;                       // of the canvas
    std::string svg_;                         // what the canvas holds
};

Picture::Picture(const char* name, const Report& r)
    : r_(r), v_(r), span_(std::max(r.duration, 1.0))
{
    double highest = 0;
    for (const Rate& rate : r.rates) {
        points_.push_back(pointsOf(rate, r.rateStep, r.duration));
        for (const Point& p : points_.back())
            highest = std::max(highest, p.mbps);
    }
    if (highest > 0) {
        const double step = rateStep(highest);
        rateTop_ = std::ceil(highest / step) * step;
    }
    std::vector<std::pair<double, std::string>> lines;
    for (const Change& c : r.changes)
        lines.emplace_back(x(c.offset), eventName(v_, c.serviceId, c.eventId));
    labels_ = layOut(lines);
    size_t rows = 0;
    for (const Label& l : labels_)
        rows = std::max(rows, l.row + 1);
    top_ = headingHeight + static_cast<double>(rows) * rowHeight + 6;
    heading(name);
    grid();
    bursts();
    rates();
    programmes();
    legend();
}

// The file's name, and the span of time with the losses in a line below it.
void Picture::heading(const char* name)
{
    std::string span = "no packets found";
    const std::string length = " (" + lengthText(r_.duration) + ")";
    if (r_.packetLength && v_.first) {
        const DateTime &first = *v_.first, &last = *v_.last;
        const bool sameDay = first.year == last.year && first.month == last.month && first.day == last.day;
        span = timeText(first, ' ') + " to " + timeText(last, ' ').substr(sameDay ? 11 : 0) + length;
        if (r_.steppedBack)
            span += ", the broadcast time stepping back";
    } else if (r_.packetLength) {
        span = "no TDT or TOT, so times are from the first packet: " + clock(std::nullopt, 0, true) + " to " +
               clock(std::nullopt, r_.duration, true) + length;
    }
    if (v_.drops + v_.errors)
        span += ", " + counted(v_.drops, "drop") + " and " + counted(v_.errors, "error") + " in " +
                counted(v_.bursts, "burst");
    else
        span += ", no packet lost or damaged";
    svg_ += f("<text x=\"%d\" y=\"24\" font-size=\"17\" font-weight=\"bold\">", left) + xml(name) + "</text>\n";
    svg_ += f("<text x=\"%d\" y=\"44\" font-size=\"13\" fill=\"#333\">", left) + xml(span) + "</text>\n";
}

// The rate axis and the time axis, with their grid lines and labels.
void Picture::grid()
{
    svg_ += "<g font-size=\"11\" fill=\"#444\">\n";
    const double step = rateStep(rateTop_);
    for (int k = 0; k * step <= rateTop_ * (1 + 1e-9); k++) {
        const double at = y(k * step);
        svg_ += f("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n", left, at,
                  left + plotWidth, at);
        svg_ += f("<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", left - 6, at + 4, k * step);
    }
    const int64_t tick = timeStep(span_);
    // Ticks on the clock's round times, in tenths as the clock reads; where the broadcast time steps back,
    // the time of day does not follow the recording, and the ticks are the time from the first packet.
    const bool timeOfDay = r_.start && !r_.steppedBack;
    const int64_t base = timeOfDay ? std::llround(*r_.start * 10) : 0, stepTenths = tick * 10;
    const int64_t firstTick = (base >= 0 ? (base + stepTenths - 1) / stepTenths : base / stepTenths) * stepTenths - base;
    for (double t = static_cast<double>(firstTick) / 10; t <= span_ + 1e-9; t += static_cast<double>(tick)) {
        const double at = x(t);
        svg_ += f("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n", at, top_, at,
                  bottom() + 4);
        svg_ += f("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", at, bottom() + 17) +
                clock(timeOfDay ? v_.timeOf(t) : std::nullopt, t, tick % 60 != 0) + "</text>\n";
    }
    svg_ += f("<text x=\"%d\" y=\"%.1f\" text-anchor=\"middle\">", left + plotWidth / 2, bottom() + 34) +
            (timeOfDay  ? "broadcast time"
             : r_.start ? "time from the first packet (the broadcast time steps back)"
                        : "time from the first packet") +
            "</text>\n";
    const std::string rate =
        r_.rateStep == 1 ? "Mbit/s, each second" : f("Mbit/s, each %.0f s", r_.rateStep);
    svg_ += f("<text transform=\"translate(16 %.1f) rotate(-90)\" text-anchor=\"middle\">", top_ + plotHeight / 2) +
            rate + "</text>\n</g>\n";
}

// Each burst: a pale red band over the plot for its span and a solid strip along the top, which stand
// out however short it was.
void Picture::bursts()
{
    for (const Burst& b : r_.bursts) {
        const double end = left + plotWidth;
        const double from = std::min(x(b.offset), end - markWidth);
        const double w = std::max(x(b.offset + b.seconds) - from, markWidth);
        const double stripFrom = std::max(from - 2, double(left)), stripTo = std::min(from + w + 2, end);
        svg_ += "<g class=\"drop\"><title>" + xml(burstTitle(v_, b)) + "</title>";
        svg_ += f("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%d\" fill=\"%s\" fill-opacity=\"0.3\"/>",
                  from, top_, w, plotHeight, lossColour);
        svg_ += f("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/></g>\n", stripFrom,
                  top_, stripTo - stripFrom, lossStrip, lossColour);
    }
}

void Picture::rates()
{
    for (size_t k = 0; k < points_.size(); k++) {
        if (points_[k].empty())
            continue;
        svg_ += f("<polyline class=\"rate\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" stroke-linejoin=\"round\"",
                  rateColour(k)) +
                dashesOf(k) + " points=\"";
        for (const Point& p : points_[k])
            svg_ += f("%.1f,%.1f ", x(p.offset), y(p.mbps));
        svg_.back() = '"';
        svg_ += "/>\n";
    }
}

// Each change of a present event: a dashed line in its service's colour from its label down the plot, with
// a wider, unseen one for the pointer to find its tooltip. The labels come after all the lines, on a white
// edge, so that a line that passes behind a label does not cross its text.
void Picture::programmes()
{
    std::vector<std::string> titles;
    for (size_t k = 0; k < r_.changes.size(); k++) {
        const Change& c = r_.changes[k];
        const double x = labels_[k].x, top = rowTop(labels_[k].row) + 1;
        titles.push_back("<title>" +
                         xml(eventName(v_, c.serviceId, c.eventId) + "\n" + serviceName(v_, c.serviceId) +
                             ", from " + clock(v_.timeOf(c.clock), c.offset, true)) +
                         "</title>");
        svg_ += "<g class=\"programme\">" + titles.back();
        svg_ += f("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
                  "stroke-dasharray=\"5 3\"/>",
                  x, top, x, bottom(), colourOf(r_, c.serviceId));
        svg_ += f("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"white\" stroke-opacity=\"0\" "
                  "stroke-width=\"9\"/></g>\n",
                  x, top, x, bottom());
    }
    svg_ += f("<g font-size=\"%g\" stroke=\"white\" stroke-width=\"4\" stroke-linejoin=\"round\" "
              "paint-order=\"stroke\">\n",
              labelSize);
    for (size_t k = 0; k < r_.changes.size(); k++) {
        const Label& l = labels_[k];
        svg_ += f("<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\"%s>", l.leftOfLine ? l.x - labelPad : l.x + labelPad,
                  rowTop(l.row) + labelSize, colourOf(r_, r_.changes[k].serviceId),
                  l.leftOfLine ? " text-anchor=\"end\"" : "") +
                titles[k] + xml(l.text) + "</text>\n";
    }
    svg_ += "</g>\n";
}

// The plot's frame, then a key to the colours: each service's line, the losses and the changes.
void Picture::legend()
{
    svg_ += f("<rect x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>\n", left, top_,
              plotWidth, plotHeight);
    struct Key {
        std::string mark, name;
    };
    std::vector<Key> keys;
    const auto line = [](const char* colour, const char* width, const std::string& dashes) {
        return f("<line x1=\"0\" y1=\"-4\" x2=\"22\" y2=\"-4\" stroke=\"%s\" stroke-width=\"%s\"", colour, width) +
               dashes + "/>";
    };
    for (size_t k = 0; k < r_.rates.size(); k++)
        keys.push_back({line(rateColour(k), "2.5", dashesOf(k)), serviceName(v_, r_.rates[k].serviceId)});
    keys.push_back({f("<rect x=\"0\" y=\"-10\" width=\"22\" height=\"10\" fill=\"%s\"/>", lossColour),
                    "packets lost or damaged"});
    keys.push_back({line(otherColour, "1.5", " stroke-dasharray=\"5 3\""), "programme change"});
    double at = left, row = bottom() + 58;
    svg_ += "<g font-size=\"12\">\n";
    for (const Key& k : keys) {
        const std::string name = shortened(k.name, labelWidth, 12);
        const double w = 28 + textWidth(name, 12) + 18;
        if (at + w > width - right && at > left) {
            at = left;
            row += legendRowHeight;
        }
        svg_ += f("<g transform=\"translate(%.1f %.1f)\">", at, row) + k.mark +
                "<text x=\"28\" y=\"0\">" + xml(name) + "</text></g>\n";
        at += w;
    }
    svg_ += "</g>\n";
    height_ = row + 14;
}

std::string Picture::text() const
{
    return f("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
             "height=\"%.0f\" viewBox=\"0 0 %d %.0f\" font-family=\"",
             width, height_, width, height_) +
           fonts + "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + svg_ + "</svg>\n";
}

}

void printSvg(FILE* out, const char* name, const Report& r)
{
    const std::string svg = Picture(name, r).text();
    std::fwrite(svg.data(), 1, svg.size(), out);
}

}
