#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Decimal units, as disks and networks count.
constexpr double megabyte = 1e6;
constexpr double gigabyte = 1e9;

// The line waits this long, so that a short run shows none, then is rewritten at most this often.
constexpr double showAfter = 1.0;
constexpr double showEvery = 0.25;

// The width of a terminal that does not tell its own.
constexpr std::size_t defaultWidth = 80;

// Goes to the line's start, and erases from the cursor to the line's end.
constexpr char lineStart[] = "\r";
constexpr char eraseRest[] = "\033[K";

// Buffer for the numbers of the line and their NUL: wide enough for any 64-bit count.
constexpr std::size_t numbersSize = 96;

// What a name that was cut to its end begins with.
constexpr char cutMark[] = "...";
constexpr std::size_t cutMarkLength = sizeof cutMark - 1;

// An amount of bytes in the unit that suits it.
struct Amount {
    double value;
    const char* unit;
};

Amount amountOf(int64_t bytes)
{
    double b = static_cast<double>(bytes);
    return b < gigabyte ? Amount{b / megabyte, "MB"} : Amount{b / gigabyte, "GB"};
}

// Text put together in a fixed buffer; what would pass its limit is dropped.
class Text {
public:
    Text(char* out, std::size_t limit) : out(out), limit(limit) { out[0] = '\0'; }

    void append(const char* text, std::size_t n)
    {
        n = std::min(n, limit - length);
        std::memcpy(out + length, text, n);
        length += n;
        out[length] = '\0';
    }

    std::size_t room() const { return limit - length; }

    char* out;
    std::size_t limit;    // the most characters it takes, its NUL not counted
    std::size_t length = 0;
};

// The length of name's end that fits in room bytes, starting at a character rather than inside one.
std::size_t tailLength(const char* name, std::size_t length, std::size_t room)
{
    std::size_t from = length - room;
    while (from < length && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
        from++;
    return length - from;
}

}

std::size_t progressText(int64_t bytesRead, int64_t total, double rate, const char* piece, std::size_t width,
                         char (&out)[progressTextSize])
{
    char numbers[numbersSize];
    Amount read = amountOf(bytesRead);
    double perSecond = rate / megabyte;
    int n;
    if (total >= 0) {
        Amount whole = amountOf(total);
        double share = total > 0 ? static_cast<double>(bytesRead) / static_cast<double>(total) : 1;
        int percent = static_cast<int>(std::min(std::max(share, 0.0), 1.0) * 100);
        n = std::snprintf(numbers, sizeof numbers, "%.1f %s of %.1f %s (%d%%)  %.1f MB/s", read.value, read.unit,
                          whole.value, whole.unit, percent, perSecond);
    } else {
        n = std::snprintf(numbers, sizeof numbers, "%.1f %s read  %.1f MB/s", read.value, read.unit, perSecond);
    }
    std::size_t numbersLength = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof numbers - 1);

    Text text(out, std::min(width, progressTextSize - 1));
    text.append(numbers, numbersLength);
    constexpr char gap[] = "  ";
    constexpr std::size_t gapLength = sizeof gap - 1;
    // A name is worth showing only with a few of its characters besides the cut mark.
    constexpr std::size_t leastName = cutMarkLength + 4;
    std::size_t length = piece ? std::strlen(piece) : 0;
    if (length > 0 && text.room() >= gapLength + std::min(length, leastName)) {
        text.append(gap, gapLength);
        if (length <= text.room()) {
            text.append(piece, length);
        } else {
            std::size_t kept = tailLength(piece, length, text.room() - cutMarkLength);
            text.append(cutMark, cutMarkLength);
            text.append(piece + length - kept, kept);
        }
    }
    // A control character in a name would move the cursor or change the terminal's state.
    for (std::size_t i = 0; i < text.length; i++)
        if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7F)
            out[i] = '?';
    return text.length;
}

void Progress::start(int fd, int64_t total, double now)
{
    this->fd = isatty(fd) ? fd : -1;
    this->total = total;
    started = now;
    due = now + showAfter;
    shown = false;
}

void Progress::update(int64_t bytesRead, const char* piece, double now)
{
    if (fd < 0 || now < due)
        return;
    // A terminal that is not written now waits for the next turn: the run never waits for it.
    due = now + showEvery;
    if (!writable())
        return;
    struct winsize size;
    std::size_t columns = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : defaultWidth;
    char text[progressTextSize];
    // One column short of the edge, where some terminals would wrap.
    std::size_t length
        = progressText(bytesRead, total, static_cast<double>(bytesRead) / (now - started), piece, columns - 1, text);

    if (put(text, length))
        shown = true;
}

void Progress::clear()
{
    if (shown && writable() && put("", 0))
        shown = false;
}

bool Progress::put(const char* text, std::size_t length) const
{
    char line[sizeof lineStart + progressTextSize + sizeof eraseRest];
    Text whole(line, sizeof line - 1);
    whole.append(lineStart, sizeof lineStart - 1);
    whole.append(text, length);
    whole.append(eraseRest, sizeof eraseRest - 1);
    return write(fd, line, whole.length) > 0;
}

bool Progress::writable() const
{
    // A background job keeps off the terminal; a terminal that is not ours (tcgetpgrp fails) too.
    if (tcgetpgrp(fd) != getpgrp())
        return false;
    struct pollfd ready = {fd, POLLOUT, 0};
    return poll(&ready, 1, 0) == 1 && (ready.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == POLLOUT;
}

double monotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
