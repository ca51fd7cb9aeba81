/*
 * Reports on each recording named on the command line by mapping it into memory, scanning it in
 * one pass and printing what was found. Files are handled independently, and a failure with one
 * shows only in the final exit status.
 */
#include "scan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Scans one file, mapped whole into memory: false when it cannot be read.
bool report(const char* path, bool brief)
{
    // A failed open skips fstat, so errno still belongs to the call that failed.
    const int fd = ::open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "tsinfo: %s: %s\n", path, std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file is scanned as a null pointer with size 0.
    // MAP_FAILED is not null, so that case passes the check below. The mapping outlives the
    // descriptor.
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "tsinfo: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // The report holds arrays with an entry for each PID, so it goes on the heap.
    auto r = std::make_unique<tsinfo::Report>();
    tsinfo::scan(static_cast<const uint8_t*>(map), size, r.get());
    if (map)
        ::munmap(map, size);
    tsinfo::print(stdout, path, *r, brief);
    return true;
}

}

int main(int argc, char** argv)
{
    const bool help = argc > 1 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
    // Only the first argument is looked at; a later -b is taken as a file name.
    const bool brief = argc > 1 && (!std::strcmp(argv[1], "-b") || !std::strcmp(argv[1], "--brief"));
    const int first = brief ? 2 : 1;
    if (help || first >= argc) {
        std::fputs("usage: tsinfo [-b] FILE...\n"
                   "Shows what a transport-stream recording holds: its size, its packets and their\n"
                   "length, the packets of each PID and what they carry, the span of broadcast time\n"
                   "that its TDT and TOT show, and the present events of each service that its EIT\n"
                   "present/following names (the first four, how many more, the last). -b: two lines\n"
                   "for each file, and a third with each service's first and last present event.\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    int status = 0;
    for (int i = first; i < argc; i++) {
        // The remaining files are still read after a failure.
        if (!report(argv[i], brief))
            status = 1;
        if (!brief && i + 1 < argc)
            std::fputc('\n', stdout);
    }
    return status;
}
