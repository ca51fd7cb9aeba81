// tsinfo's reading and its printers over any bytes. The input is a header of three bytes, the size of
// the pieces (two bytes, low first) and the length of the file's name, then the name, then the
// recording. The recording is read whole, and again in pieces of that size through the block
// interface, as a stream is read (none when the size is 0): each printer, writing to memory, gives
// the same text of both. The JSON line parses back and holds the report's figures.
#include "harness.h"
#include "json.h"
#include "print.h"
#include "scan.h"
#include "svg.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

using tsinfo::Report;

namespace {

constexpr std::size_t headerSize = 3;

// The reports of the whole recording and of its pieces, emptied for each input: a new one, of some
// 700 KB, would be memory newly mapped each time, which costs more than the reading.
Report whole, pieces;

// What a printer writes, as text.
template <class Print>
std::string printed(Print print)
{
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    check(out != nullptr, "a stream in memory");
    print(out);
    check(std::fclose(out) == 0, "the printed text is kept");
    std::string kept(text, size);
    std::free(text);
    return kept;
}

// Every printer's text of a report.
struct Printed {
    std::string full, brief, json, svg;

    bool operator==(const Printed& o) const
    {
        return full == o.full && brief == o.brief && json == o.json && svg == o.svg;
    }
};

Printed printers(const std::string& name, const Report& r)
{
    return {printed([&](FILE* out) { tsinfo::print(out, name.c_str(), r, false); }),
            printed([&](FILE* out) { tsinfo::print(out, name.c_str(), r, true); }),
            printed([&](FILE* out) { tsinfo::printJson(out, name.c_str(), r); }),
            printed([&](FILE* out) { tsinfo::printSvg(out, name.c_str(), r); })};
}

// The recording read as a stream is: blocks of step bytes, and what the scanner left of one given
// again before the next.
const Report& inPieces(const uint8_t* data, std::size_t size, std::size_t step)
{
    pieces = Report();
    pieces.size = size;
    tsinfo::Scanner scanner(&pieces);
    std::vector<uint8_t> block;
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min(step, size - at);
        block.insert(block.end(), data + at, data + at + n);
        at += n;
        const bool last = at == size;
        const std::size_t used = scanner.feed(block.data(), block.size(), last);
        check(used <= block.size() && (!last || used == block.size()), "the scanner takes what it was given");
        block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(used));
        if (last)
            return pieces;
    }
}

bool isUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// The sum of a key's values over the JSON line's PIDs.
uint64_t sumOverPids(const nlohmann::json& line, const char* key)
{
    uint64_t sum = 0;
    for (const auto& pid : line.at("pids"))
        sum += pid.at(key).get<uint64_t>();
    return sum;
}

void checkJson(const std::string& text, const Report& r)
{
    check(!text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1, "one line of JSON");
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    check(line.is_object(), "the JSON line parses back");
    try {
        check(line.at("packets") == r.packets && line.at("size") == r.size,
              "the JSON holds the report's size and packets");
        check(sumOverPids(line, "packets") == r.packets, "the PIDs' packets add up to the packets");
        for (const char* key : {"drops", "errors", "scrambled"})
            check(line.at(key) == sumOverPids(line, key), "each total is the sum of the PIDs'");
        check(line.at("drops") == tsinfo::total(r.drops), "the JSON holds the report's drops");
    } catch (const nlohmann::json::exception&) {
        check(false, "the JSON line holds its keys, with numbers");
    }
}

} // namespace

// Each input allocates and frees some 0.6 MB (the reports' texts, the JSON read back), and one whose
// broadcast time spans two days megabytes of rates. AddressSanitizer's quarantine, 256 MB by default,
// kept the frees of the last few hundred inputs, so the run's memory rose with the largest of them for as
// long as it ran. A use after free within one input, which is what this target can meet (tsinfo keeps
// nothing of one input for the next), is still caught with a quarantine of 32 MB. ASAN_OPTIONS still decides.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t inputSize)
{
    if (inputSize < headerSize || inputSize - headerSize < input[2])
        return -1;
    const std::size_t step = input[0] | input[1] << 8;
    // The name stops at a NUL, as a file's name does.
    const std::string name(reinterpret_cast<const char*>(input + headerSize),
                           strnlen(reinterpret_cast<const char*>(input + headerSize), input[2]));
    const uint8_t* data = input + headerSize + input[2];
    const std::size_t size = inputSize - headerSize - input[2];

    whole = Report();
    tsinfo::scan(data, size, &whole);
    const Report& r = whole;
    const uint64_t packetBytes = r.packets * shortPacket + r.longPackets * (longPacket - shortPacket);
    check(packetBytes + r.leading + r.trailing + r.lost == r.size,
          "every byte is a packet's, or counted as outside them");

    const Printed out = printers(name, r);
    checkJson(out.json, r);
    if (isUtf8(name))
        check(isUtf8(out.full) && isUtf8(out.brief), "the reports are UTF-8 text");
    // The picture's text is mended whatever the name holds: a byte that is not UTF-8 would spoil the XML.
    check(isUtf8(out.svg), "the picture is UTF-8 text");
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    check(lines(out.brief) == 3 + !r.present.empty() + lines(name), "the brief report's lines");

    // Its texts are all that the pieces' report is compared with: a short input whose broadcast time spans
    // two days holds megabytes of rates for each service, which need not be held twice.
    whole = Report();
    if (step != 0)
        check(printers(name, inPieces(data, size, step)) == out,
              "a recording read in pieces gives the report of its whole");
    return 0;
}
