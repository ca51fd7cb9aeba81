#pragma once
#include <cstddef>
#include <cstdint>

// Buffer for the text of the progress line and its NUL; a wider terminal gets a line this long.
constexpr std::size_t progressTextSize = 256;

// Writes the progress line's text into out: bytesRead of total (-1: a stream, its size unknown), the
// percent when the total is known, rate in bytes per second, and the piece being written (null: none),
// in at most width columns. The name gives way first, keeping its end. Result: the text's length.
std::size_t progressText(int64_t bytesRead, int64_t total, double rate, const char* piece, std::size_t width,
                         char (&out)[progressTextSize]);

// The line that tells a person at a terminal how far a run has come. It is rewritten in place, shown
// only to a terminal whose foreground is this process's group, only once the run has lasted a second,
// and at most four times a second; a terminal not ready to take it is skipped, never waited for.
class Progress {
public:
    // Shows nothing unless fd is a terminal whose foreground is this process's group.
    void start(int fd, int64_t total, double now);
    // Once per block read: bytes read so far and the piece being written (null: none).
    void update(int64_t bytesRead, const char* piece, double now);
    // Clears the line if one is shown.
    void clear();
    // Whether a line may be shown at all: start found a terminal.
    bool active() const { return fd >= 0; }

private:
    // Whether the terminal may be written now: it is ours in the foreground and not stalled.
    bool writable() const;
    // Writes text over the line, erasing what stood after it; whether any of it went out.
    bool put(const char* text, std::size_t length) const;

    int fd = -1;            // the terminal; -1 when nothing is to be shown
    int64_t total = -1;
    double started = 0;
    double due = 0;         // when the line may next be written
    bool shown = false;     // a line stands on the terminal
};

// Seconds on a clock that never goes back, for Progress.
double monotonicSeconds();
