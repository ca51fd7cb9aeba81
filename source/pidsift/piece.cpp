#include "piece.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Piece::~Piece()
{
    if (fd >= 0 && !standard)
        ::close(fd);
}

bool Piece::create(const char* name, const struct stat& input)
{
    standard = std::strcmp(name, standardOutput) == 0;
    // Opened without truncation, so that a name that leads back to the recording (a second
    // path, a link) is found out before a byte of it is lost.
    fd = standard ? STDOUT_FILENO : ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = errno;
        return false;
    }
    struct stat st;
    bool opened = fstat(fd, &st) == 0;
    failure = opened ? 0 : errno;
    if (opened && st.st_dev == input.st_dev && st.st_ino == input.st_ino) {
        opened = false;   // the recording itself: no system call failed
    } else if (opened && !standard && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        failure = errno;
        opened = false;
    }
    if (!opened) {
        if (!standard)
            ::close(fd);
        fd = -1;
        return false;
    }
    failed = false;
    runs = 0;
    fileSize = 0;
    copiesUsed = 0;
    return true;
}

bool Piece::flush()
{
    struct iovec* next = run;
    int left = runs;
    runs = 0;
    copiesUsed = 0;   // reused only after this write, which is done with them
    off_t runStart = fileSize;   // where the first run not yet written whole begins: a packet's start
    while (left > 0 && !failed) {
        ssize_t n = ::writev(fd, next, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            failed = true;
            cutBack(runStart, packetLength[next - run]);
            break;
        }
        fileSize += n;
        // A short write: go on from the first byte not written.
        for (; left > 0 && static_cast<size_t>(n) >= next->iov_len; ++next, --left) {
            n -= static_cast<ssize_t>(next->iov_len);
            runStart = fileSize - n;
        }
        if (left > 0) {
            next->iov_base = static_cast<unsigned char*>(next->iov_base) + n;
            next->iov_len -= static_cast<size_t>(n);
        }
    }
    return !failed;
}

void Piece::cutBack(off_t runStart, std::size_t length)
{
    if (standard)   // where standard output began is not this piece's to know
        return;
    const off_t whole = fileSize - (fileSize - runStart) % static_cast<off_t>(length);
    if (whole < fileSize && ftruncate(fd, whole) == 0)
        fileSize = whole;
}

void Piece::giveBack() { flush(); }

bool Piece::startRun(const unsigned char* bytes, std::size_t n)
{
    if (runs == maxRuns && !flush())
        return false;
    run[runs].iov_base = const_cast<unsigned char*>(bytes);
    run[runs].iov_len = n;
    packetLength[runs] = n;
    runs++;
    return true;
}

bool Piece::writeCopy(const unsigned char* bytes, std::size_t n)
{
    // Written out first when full, so that the write below never writes out (and so frees) them itself.
    if ((copiesUsed + n > copiesSize || runs == maxRuns) && !flush())
        return false;
    unsigned char* copy = copies + copiesUsed;
    std::memcpy(copy, bytes, n);
    copiesUsed += n;
    return write(copy, n);
}

bool Piece::close()
{
    bool written = flush();
    if (standard) {
        fd = -1;
        return written;
    }
    if (::close(fd) != 0 && written) {
        failure = errno;
        written = false;
    }
    fd = -1;
    return written;
}
