/*
 * Turns a command line into generator options and streams the resulting recording to a file or to
 * standard output. Option values are checked first and the output is opened only afterwards, so a
 * refused command line leaves an existing file as it was. The recording is then pulled from the
 * generator one block at a time and written until the generator has nothing more to give. The exit
 * status is 0 for success or help, 1 when the output cannot be opened or written, and 2 for a
 * refused command line.
 */
#include "generator.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

constexpr int statusWriteFailed = 1;
constexpr int statusUsage = 2;
// At ten slots of 1120 packets a second this comes to 1.12e11 packets, about 2.3e13 bytes at 204
// bytes each, well within an int64_t.
constexpr double maxSeconds = 1e7;   // some 115 days
constexpr size_t blockSize = 4 << 20;

void usage(FILE* to)
{
    std::fputs(
        "usage: tsgen [options] [-o FILE]\n"
        "Writes a sample ISDB-T recording: three HD services and a one-segment service, PAT ten\n"
        "times a second, TOT every five seconds and TDT between them, SDT, EIT, NIT, PCR, null packets.\n"
        "  -t, --seconds N     length in seconds of broadcast time, tenths allowed (default 60)\n"
        "  -b, --bytes N       length in bytes: the whole packets that fit; K, M, G multiply by 1024^n\n"
        "                      (with -t as well, the shorter one counts)\n"
        "  -p, --packet 188|204  packet length; 204 adds the 16 Reed-Solomon parity bytes (default 188)\n"
        "  -s, --start TIME    broadcast time of the first packet, \"YYYY-MM-DD HH:MM:SS\" (default 2024-04-01 21:00:00)\n"
        "  -j, --junk N        N bytes of junk before the first packet, none of them 0x47\n"
        "  -c, --cut N         end with the first N bytes of one more packet (1 to length - 1), as a cut-off recording\n"
        "  -r, --seed N        seed of the payload bytes (default 1); the same seed gives the same file\n"
        "  -C, --change N      from N seconds on (tenths allowed), a new layout: the first HD service adds\n"
        "                      audio on 0x0113 and a fourth HD service, 0x0403 (PMT 0x01F3, video 0x0151,\n"
        "                      audio 0x0152, PCR 0x01FF), joins the PAT, in place of null packets\n"
        "  -e, --programmes LIST  lengths in seconds of the first HD service's programmes, e.g. 40,30,50\n"
        "                      (at most 64, each 1 to 359999): \"Programme 1\" (event 0x2001) from the start,\n"
        "                      then the next ones, then \"Close\" with no end; its EIT follows them\n"
        "  -T, --full-tables   HD PMTs of two packets, as on the air: the n-th HD service adds captions\n"
        "                      0x0n30 and 0x0n38 and data 0x0n40 to 0x0n48, in place of null packets\n"
        "  -o, --output FILE   where to write (default: standard output, which must not be a terminal)\n"
        "  -h, --help          this text\n",
        to);
}

// Programme lengths, whole seconds separated by commas: false for an empty item, 0, anything but
// digits, a length over the most, or too many of them.
bool readProgrammes(const char* text, std::vector<int>* lengths)
{
    lengths->clear();
    for (const char* at = text;;) {
        // strtol would skip blanks and accept a sign, so each item has to open with a digit. This
        // also refuses an empty item: after "40," the loop comes back here at the terminating
        // null. The count is tested before the item is read, so 64 items pass and a 65th fails.
        if (!std::isdigit(static_cast<unsigned char>(*at)) || lengths->size() == tsgen::maxProgrammes)
            return false;
        // Overflow shows only in errno, which a successful call does not reset, so an older error
        // has to be cleared first.
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(at, &end, 10);
        if (errno || n < 1 || n > tsgen::maxProgrammeSeconds || (*end && *end != ','))
            return false;
        lengths->push_back(static_cast<int>(n));
        if (!*end)
            return true;
        // In "40,30" the first number ends at the comma, and the next round starts at the 3.
        at = end + 1;
    }
}

// A whole number from 0 to limit, with an optional K, M or G: false for anything else.
bool readCount(const char* text, int64_t limit, int64_t* value)
{
    // strtoull takes a sign itself and would turn "-1" into the largest unsigned value.
    if (!*text || *text == '-' || *text == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno || end == text)
        return false;
    int shift = 0;
    switch (*end) {
    case 'K': shift = 10; end++; break;
    case 'M': shift = 20; end++; break;
    case 'G': shift = 30; end++; break;
    default: break;
    }
    // Comparing with the limit shifted down, before n is shifted up, keeps the shift from
    // overflowing. With a limit of 203, "203" passes, but "1K" is refused because 203 >> 10 is 0.
    if (*end || n > static_cast<unsigned long long>(limit >> shift))
        return false;
    *value = static_cast<int64_t>(n << shift);
    return true;
}

// A length in seconds as a number of slots, rounded to the nearest: 2.5 gives 25 and 0.04 gives 0.
// The result is left alone when the text is refused.
bool readSeconds(const char* text, int64_t* slots)
{
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    // The range test is negated as a whole so that it refuses NaN too, which strtod can return and
    // which fails both comparisons.
    if (end == text || *end || !(s >= 0 && s <= maxSeconds))
        return false;
    *slots = std::llround(s * tsgen::slotsPerSecond);
    return true;
}

// A single write may take only part of the data, as happens with pipes, so the loop goes on from
// the first byte not yet taken. A call that a signal interrupted is simply repeated.
bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Hands back the usage status so that the caller can report and leave main in one statement.
int refuse(const char* what, const char* value)
{
    std::fprintf(stderr, "tsgen: %s: %s\n", what, value);
    usage(stderr);
    return statusUsage;
}

}

int main(int argc, char** argv)
{
    // Each long name yields the letter of its short form, so one switch serves both. The row of
    // nulls ends the table for getopt_long.
    static const option longOptions[] = {
        {"seconds", required_argument, nullptr, 't'}, {"bytes", required_argument, nullptr, 'b'},
        {"packet", required_argument, nullptr, 'p'},  {"start", required_argument, nullptr, 's'},
        {"junk", required_argument, nullptr, 'j'},    {"cut", required_argument, nullptr, 'c'},
        {"seed", required_argument, nullptr, 'r'},    {"output", required_argument, nullptr, 'o'},
        {"change", required_argument, nullptr, 'C'},  {"programmes", required_argument, nullptr, 'e'},
        {"full-tables", no_argument, nullptr, 'T'},   {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0}};
    tsgen::Options opt;
    const char* output = "-";
    bool haveSeconds = false;
    int64_t bytes = -1, n = 0;
    int c;
    while ((c = getopt_long(argc, argv, "t:b:p:s:j:c:r:o:C:e:Th", longOptions, nullptr)) != -1) {
        switch (c) {
        case 't':
            if (!readSeconds(optarg, &opt.slots))
                return refuse("not a number of seconds from 0 to 10000000", optarg);
            haveSeconds = true;
            break;
        case 'b':
            if (!readCount(optarg, std::numeric_limits<int64_t>::max() / 2, &bytes))
                return refuse("not a number of bytes", optarg);
            break;
        case 'p':
            if (std::strcmp(optarg, "188") && std::strcmp(optarg, "204"))
                return refuse("packet length is 188 or 204, not", optarg);
            opt.packetLength = std::atoi(optarg);
            break;
        case 's':
            // The dates in the message are days 0 and 65535 of the Modified Julian Date, the span
            // of its 16-bit field in a TDT or TOT.
            if (!tsbuild::parseDateTime(optarg, &opt.start))
                return refuse("not a date and time from 1858-11-17 to 2038-04-22", optarg);
            break;
        case 'j':
            if (!readCount(optarg, std::numeric_limits<int64_t>::max() / 2, &opt.junk))
                return refuse("not a number of bytes", optarg);
            break;
        case 'c':
            // The limit here is that of the longer packet, since -p may still follow; the length
            // really chosen is checked after the loop.
            if (!readCount(optarg, tsbuild::parityPacketSize - 1, &n))
                return refuse("not a number of bytes below the packet length", optarg);
            opt.tail = static_cast<int>(n);
            break;
        case 'r':
            if (!readCount(optarg, std::numeric_limits<int64_t>::max(), &n))
                return refuse("not a seed", optarg);
            opt.seed = static_cast<uint64_t>(n);
            break;
        case 'o':
            output = optarg;
            break;
        case 'C':
            if (!readSeconds(optarg, &opt.changeSlot))
                return refuse("not a number of seconds from 0 to 10000000", optarg);
            break;
        case 'e':
            if (!readProgrammes(optarg, &opt.programmes))
                return refuse("not a list of up to 64 lengths from 1 to 359999 seconds", optarg);
            break;
        case 'T':
            opt.fullTables = true;
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            usage(stderr);
            return statusUsage;
        }
    }
    if (optind < argc)
        return refuse("unexpected argument", argv[optind]);
    // Only now are both options known: -c 200 is fine with -p 204, in either order, but not with
    // 188.
    if (opt.tail >= opt.packetLength)
        return refuse("a cut-off tail must be shorter than a packet", "use -c below the packet length");
    if (bytes >= 0) {
        // The division drops a partial packet: 1000 bytes at 188 each make 5 packets, or 940
        // bytes. Junk and a cut-off tail are not counted in it.
        opt.maxPackets = bytes / opt.packetLength;
        // Without -t the default of 600 slots would cut the stream short, so the slot count
        // becomes the largest whose packet count still fits an int64_t.
        if (!haveSeconds)
            opt.slots = std::numeric_limits<int64_t>::max() / tsgen::packetsPerSlot;
    }

    const bool toStdout = std::strcmp(output, "-") == 0;
    if (toStdout && isatty(STDOUT_FILENO)) {
        std::fputs("tsgen: not writing a recording to a terminal; give -o FILE or a pipe\n", stderr);
        return statusUsage;
    }
    // O_TRUNC empties an existing file at once, so every check that can refuse the command line
    // has to come before this.
    const int fd = toStdout ? STDOUT_FILENO : ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "tsgen: %s: %s\n", output, std::strerror(errno));
        return statusWriteFailed;
    }
    tsgen::Generator generator(opt);
    std::vector<uint8_t> block(blockSize);
    bool ok = true;
    // ok is tested first, so a failed write ends the loop without another block being made. The
    // last block may be shorter, hence got and not the block size.
    for (size_t got; ok && (got = generator.fill(block.data(), block.size())) > 0;)
        ok = writeAll(fd, block.data(), got);
    // Some file systems report a failed write only at close, so its result counts as well.
    // Standard output was not opened here and is left open.
    if (!toStdout && ::close(fd) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "tsgen: %s: %s\n", toStdout ? "standard output" : output, std::strerror(errno));
        return statusWriteFailed;
    }
    return 0;
}
