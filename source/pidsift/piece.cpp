#include "piece.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Piece::~Piece()
{
    if (fd >= 0)
        ::close(fd);
}

bool Piece::create(const char* name, const struct stat& input)
{
    // Opened without truncation, so that a name that leads back to the recording (a second
    // path, a link) is found out before a byte of it is lost.
    fd = ::open(name, O_WRONLY | O_CREAT, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_dev == input.st_dev && st.st_ino == input.st_ino) ||
        (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
        ::close(fd);
        fd = -1;
        return false;
    }
    fill = 0;
    return true;
}

bool Piece::flush()
{
    std::size_t done = 0;
    while (done < fill) {
        const ssize_t n = ::write(fd, block + done, fill - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    fill = 0;
    return true;
}

bool Piece::write(const unsigned char* bytes, std::size_t n)
{
    if (fill + n > blockSize && !flush())
        return false;
    std::memcpy(block + fill, bytes, n);
    fill += n;
    return true;
}

bool Piece::close()
{
    bool written = flush();
    if (::close(fd) != 0)
        written = false;
    fd = -1;
    return written;
}
