#include "json.h"
#include "print.h"
#include "recording.h"
#include "scan.h"
#include "svg.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int statusUnreadable = 1;
constexpr int statusUsage = 2;
constexpr int statusNoPacket = 3;
constexpr size_t blockSize = 1 << 20;   // what a stream is read in

// What is printed of each file.
enum class Format { report, brief, json };

// Reads what cannot be mapped (a pipe, a FIFO, a terminal) block by block: false on a read error.
bool readStream(int fd, tsinfo::Report* r)
{
    tsinfo::Scanner scanner(r);
    std::vector<uint8_t> block(blockSize);
    size_t have = 0;
    for (bool end = false; !end;) {
        const ssize_t n = ::read(fd, block.data() + have, block.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        end = n == 0;
        have += static_cast<size_t>(n);
        r->size += static_cast<uint64_t>(n);
        const size_t used = scanner.feed(block.data(), have, end);
        std::memmove(block.data(), block.data() + used, have - used);
        have -= used;
    }
    return true;
}

// Reads a regular file through a map of it; false when it cannot be mapped.
bool readMapped(int fd, size_t size, tsinfo::Report* r)
{
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    if (map == MAP_FAILED)
        return false;
    if (map)
        ::madvise(map, size, MADV_SEQUENTIAL);
    tsinfo::scan(static_cast<const uint8_t*>(map), size, r);
    if (map)
        ::munmap(map, size);
    return true;
}

// Writes the picture of the file named name to out: false, said in one line, when out cannot be written.
bool writePicture(const char* out, const char* name, const tsinfo::Report& r)
{
    FILE* f = std::fopen(out, "w");
    if (f) {
        tsinfo::printSvg(f, name, r);
        const bool written = !std::ferror(f);
        if (std::fclose(f) == 0 && written)
            return true;
    }
    std::fprintf(stderr, "tsinfo: %s: %s\n", out, std::strerror(errno));
    return false;
}

// Whether the picture may go to out: false, said in one line, when out is one of the files to read, under any
// name, or another recording. Nothing is written over a recording, whatever the arguments' order.
bool mayDraw(const char* out, char* const* files, int count)
{
    struct stat target;
    if (::stat(out, &target) != 0)
        return true;   // to be created; when it cannot be, writing it says why
    for (int i = 0; i < count; i++) {
        struct stat input;
        const bool standardInput = std::strcmp(files[i], "-") == 0;
        if ((standardInput ? ::fstat(STDIN_FILENO, &input) : ::stat(files[i], &input)) == 0 &&
            sameFile(input, target)) {
            std::fprintf(stderr, "tsinfo: %s: is the recording to read; the picture goes elsewhere\n", out);
            return false;
        }
    }
    if (!S_ISREG(target.st_mode))
        return true;
    const int fd = ::open(out, O_RDONLY);
    if (fd < 0)
        return true;
    unsigned char head[recordingHeadSize];
    ssize_t n;
    do
        n = ::read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n > 0 && holdsPackets(head, n, n < recordingHeadSize)) {
        std::fprintf(stderr, "tsinfo: %s: holds transport-stream packets; the picture goes elsewhere\n", out);
        return false;
    }
    return true;
}

// Scans one file ("-": standard input) and prints its report, and its picture to picture when not null:
// statusUnreadable, said in one line, when the file cannot be read (the picture is then not written) or
// the picture cannot be; else statusNoPacket when the file holds no packet, 0 when it does.
int report(const char* path, Format format, const char* picture)
{
    const bool standardInput = std::strcmp(path, "-") == 0;
    const int fd = standardInput ? STDIN_FILENO : ::open(path, O_RDONLY);
    struct stat st;
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        ok = false;
    }
    auto r = std::make_unique<tsinfo::Report>();
    if (ok && !(S_ISREG(st.st_mode) && readMapped(fd, static_cast<size_t>(st.st_size), r.get())))
        ok = readStream(fd, r.get());
    const int error = errno;
    if (fd >= 0 && !standardInput)
        ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "tsinfo: %s: %s\n", path, std::strerror(error));
        return statusUnreadable;
    }
    if (format == Format::json)
        tsinfo::printJson(stdout, path, *r);
    else
        tsinfo::print(stdout, path, *r, format == Format::brief);
    if (picture && !writePicture(picture, path, *r))
        return statusUnreadable;
    return r->packets ? 0 : statusNoPacket;
}

// Prints the usage text on out: status, to be returned.
int usage(FILE* out, int status)
{
    std::fputs("usage: tsinfo [-b | --json] FILE...\n"
               "       tsinfo [-b | --json] --svg OUT FILE\n"
               "Shows what a transport-stream recording holds: its size, its packets and their\n"
               "length, the packets of each PID and what they carry, the span of broadcast time\n"
               "(the clock's reading at the first and the last packet, to the second, on its TDT\n"
               "and TOT), the services its SDT names, and the present events of\n"
               "each service that its EIT present/following names (the first four, how many more,\n"
               "the last), names decoded from the broadcast's 8-unit code (in hex when they cannot\n"
               "be). Tables are read whole, across packets, when their CRC_32 is right.\n"
               "It also checks the recording as a recorder does, for each PID and in total:\n"
               "  drops      breaks in a PID's continuity_counter: a run of lost packets counts 1;\n"
               "             a PID's first packet, a first repeat of a packet, a discontinuity_indicator\n"
               "             and the null PID count none; a discontinuity_indicator in a packet without\n"
               "             payload sets the counter that the next packet follows\n"
               "  errors     packets flagged as damaged (transport_error_indicator): lost data, so\n"
               "             their PID's next packet counts a drop\n"
               "  scrambled  sound packets whose payload is scrambled: transport_scrambling_control\n"
               "             10 or 11 (the even or the odd key)\n"
               "A drop or an error is an incident; incidents each within a second of the one before\n"
               "make a burst, listed under the PID table (the first 20) at its broadcast time, on\n"
               "pidsift's clock, with its PIDs and the programmes it hit.\n"
               "-b: for each file a summary line, its PIDs, the line\n"
               "    \"    drops N, errors N, scrambled N\" (each N > 0 followed by its PIDs, as in\n"
               "    \"drops 3 (0x0100: 2, 0x0110: 1)\"; a script finds it with awk '$1 == \"drops\"'),\n"
               "    and each service's first and last present event.\n"
               "--json: for each file one line of JSON (JSON Lines), for scripts: file, size,\n"
               "    packet_size, packets, time {first, last}, services [{service, pmt_pid, name,\n"
               "    present [{event, start, duration, name}]}], pids [{pid, packets, drops, errors,\n"
               "    scrambled, content, services}], drops, errors, scrambled, bursts [{time, offset,\n"
               "    packet, seconds, pids [{pid, drops, errors}], present [{service, event}]}],\n"
               "    rates [{service, step, mbps}] (each service's rate, placed in time by the PCR,\n"
               "    value k for the step k * step seconds after the first packet).\n"
               "--svg OUT: also writes the picture of the one FILE to OUT, as SVG: each service's\n"
               "    rate over the recording's time, each burst of lost or damaged packets as a red\n"
               "    mark, each change of programme as a line with its name. An OUT that is FILE\n"
               "    under any name, or another recording, is refused (status 2).\n"
               "FILE may be a pipe, a FIFO or - (standard input), read as it comes.\n"
               "Exit status: 0 when every file was read and held packets, whatever their counts;\n"
               "1 when one could not be read, or the picture could not be written (said on standard\n"
               "error; the other files are still reported); 2 for bad usage; else 3 when a file\n"
               "held no packet (its report is printed all the same).\n",
               out);
    return status;
}

}

int main(int argc, char** argv)
{
    bool brief = false, json = false;
    const char* picture = nullptr;
    int first = 1;
    // Options come before the files; "--" ends them, and "-" alone is standard input.
    for (; first < argc && argv[first][0] == '-' && argv[first][1]; first++) {
        const char* option = argv[first];
        if (!std::strcmp(option, "--")) {
            first++;
            break;
        }
        if (!std::strcmp(option, "-h") || !std::strcmp(option, "--help"))
            return usage(stdout, 0);
        if (!std::strcmp(option, "-b") || !std::strcmp(option, "--brief")) {
            brief = true;
        } else if (!std::strcmp(option, "--json")) {
            json = true;
        } else if (!std::strcmp(option, "--svg")) {
            if (++first == argc) {
                std::fputs("tsinfo: --svg needs the file to write\n", stderr);
                return usage(stderr, statusUsage);
            }
            picture = argv[first];
        } else {
            std::fprintf(stderr, "tsinfo: unknown option %s\n", option);
            return usage(stderr, statusUsage);
        }
    }
    if (brief && json) {
        std::fputs("tsinfo: -b and --json do not go together\n", stderr);
        return usage(stderr, statusUsage);
    }
    if (picture && argc - first != 1) {
        std::fputs("tsinfo: --svg draws one FILE\n", stderr);
        return usage(stderr, statusUsage);
    }
    if (first >= argc)
        return usage(stderr, statusUsage);
    if (picture && !mayDraw(picture, argv + first, argc - first))
        return statusUsage;
    const Format format = json ? Format::json : brief ? Format::brief : Format::report;
    int status = 0;
    for (int i = first; i < argc; i++) {
        // A file that cannot be read outweighs one without packets.
        const int read = report(argv[i], format, picture);
        if (read != 0 && status != statusUnreadable)
            status = read;
        if (format == Format::report && i + 1 < argc)
            std::fputc('\n', stdout);
    }
    return status;
}
