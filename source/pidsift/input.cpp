/*
 * Feeds several passes over one recording, also when the source cannot seek. Opening sorts the
 * source: one that seeks has its offset noted, while a stream gets a temporary file. Each pass
 * then begins with rewind, which either seeks back or resets the stream position, and goes on with
 * read. For a stream, read first replays the stored prefix and then takes new bytes from the
 * descriptor, storing them when the pass keeps. Failures are recorded through one helper, with a
 * flag telling the temporary file's from the source's.
 */
#include "input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ssize_t (*Input::readFile)(int fd, void* bytes, size_t n) = ::read;

namespace {

// Room for the temporary file's path: the directory, a slash and the name pattern.
constexpr size_t keptPathSize = 1024;
// mkstemp replaces the six X's in place, so the pattern is copied into a writable buffer first.
constexpr char keptPattern[] = "pidsift.XXXXXX";

// Reads, again after an interruption.
ssize_t readAgain(int fd, void* bytes, size_t n)
{
    ssize_t got;
    do
        got = Input::readFile(fd, bytes, n);
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

bool Input::fail(int error, bool keepingFile)
{
    failure = error;
    failedKeeping = keepingFile;
    return false;
}

bool Input::open(const char* path)
{
    close();
    failure = 0;
    failedKeeping = false;
    if (std::strcmp(path, standardInput) == 0) {
        fd = STDIN_FILENO;
        owned = false;
    } else {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(errno);
        owned = true;
    }
    if (fstat(fd, &info) != 0) {
        // Saved before close, whose own calls may overwrite errno.
        const int error = errno;
        close();
        return fail(error);
    }
    if (S_ISDIR(info.st_mode)) {
        close();
        return fail(EISDIR);
    }
    stream = !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
    if (stream) {
        kept = at = 0;
        ended = false;
        return makeKept();
    }
    // Standard input may arrive already partly read, so passes return to this offset and not to 0.
    start = lseek(fd, 0, SEEK_CUR);
    if (start < 0) {
        const int error = errno;
        close();
        return fail(error);
    }
    return true;
}

const char* Input::keptDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir == nullptr || dir[0] == '\0' ? "/tmp" : dir;
}

bool Input::makeKept()
{
    // Unlinked as soon as it is made, so that it is gone however the run ends.
    const char* dir = keptDirectory();
    char path[keptPathSize];
    const size_t length = std::strlen(dir);
    // sizeof counts the pattern's final zero: 15 bytes, so a directory of 1008 characters just
    // fits and one of 1009 fails.
    if (length + 1 + sizeof keptPattern > sizeof path) {
        close();
        return fail(ENAMETOOLONG, true);
    }
    std::memcpy(path, dir, length);
    path[length] = '/';
    std::memcpy(path + length + 1, keptPattern, sizeof keptPattern);
    keptFd = mkstemp(path);
    if (keptFd < 0) {
        const int error = errno;
        close();
        return fail(error, true);
    }
    unlink(path);
    return true;
}

bool Input::rewind(bool keep)
{
    failure = 0;
    failedKeeping = false;
    if (fd < 0)
        return fail(EBADF);
    if (!stream)
        return lseek(fd, start, SEEK_SET) >= 0 || fail(errno);
    // Bytes a pass read without keeping them cannot be had again.
    if (at > kept)
        return fail(ESPIPE);
    at = 0;
    keeping = keep;
    return true;
}

ssize_t Input::read(unsigned char* bytes, size_t n)
{
    if (fd < 0)
        return 0;
    if (stream)
        return readStream(bytes, n);
    const ssize_t got = readAgain(fd, bytes, n);
    if (got < 0)
        fail(errno);
    return got;
}

ssize_t Input::readStream(unsigned char* bytes, size_t n)
{
    // A replay stops at the stored end: with 1000 bytes kept and 900 passed, a request for 188
    // gets 100, and the next call reads the stream.
    if (at < kept) {
        const int64_t left = kept - at;
        const size_t want = left < static_cast<int64_t>(n) ? static_cast<size_t>(left) : n;
        ssize_t got;
        do
            got = pread(keptFd, bytes, want, static_cast<off_t>(at));
        while (got < 0 && errno == EINTR);
        // The range was stored earlier, so an end of file here is an error, not the end of the
        // recording.
        if (got <= 0) {
            fail(got < 0 ? errno : EIO, true);
            return -1;
        }
        at += got;
        return got;
    }
    if (ended)
        return 0;
    const ssize_t got = readAgain(fd, bytes, n);
    if (got < 0) {
        fail(errno);
        return -1;
    }
    if (got == 0) {
        ended = true;
        return 0;
    }
    // While keeping, at equals kept here, since rewind refuses a position beyond the stored bytes;
    // the block thus continues the file without a gap.
    if (keeping) {
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = pwrite(keptFd, bytes + written, static_cast<size_t>(got - written),
                                     static_cast<off_t>(kept + written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                fail(w < 0 ? errno : ENOSPC, true);
                return -1;
            }
            written += w;
        }
        // Advanced once the whole block is stored, so a failed write never counts as kept.
        kept += got;
    }
    at += got;
    return got;
}

int Input::close()
{
    // Standard input gives 0 but stays open, as it was not opened here.
    int result = fd < 0 ? -1 : 0;
    if (owned && fd >= 0)
        result = ::close(fd);
    fd = -1;
    owned = false;
    if (keptFd >= 0)
        ::close(keptFd);
    keptFd = -1;
    return result;
}
