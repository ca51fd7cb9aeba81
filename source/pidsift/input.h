#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

// The recording, opened once for the whole run and read from its start by each pass.
// A regular file or a block device is set back to where it started for each pass. Anything else
// (a pipe, a FIFO, a socket, a terminal) is a stream and can be read only once: what the passes
// that keep read of it goes into a temporary file, unlinked at once, which later passes read
// again before they go on with the stream.
class Input {
public:
    // The path that names standard input.
    static constexpr char standardInput[] = "-";
    // The system's read, which a test may replace to make the input fail.
    static ssize_t (*readFile)(int fd, void* bytes, size_t n);

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { close(); }

    // Opens path, or takes standard input for "-": true, or false with error() set.
    bool open(const char* path);
    // Starts a pass at the recording's start; with keep, bytes read from a stream are kept for
    // the passes after. False, with error() set, when the start cannot be reached again.
    bool rewind(bool keep);
    // The pass's next bytes, at most n: their count, 0 at the end, -1 with error() set.
    // A file may be read from another thread; nothing here is shared with the caller's then.
    ssize_t read(unsigned char* bytes, size_t n);
    // The system's close of a file opened here: 0, or -1 (also when nothing is open).
    int close();

    // Bytes from where a regular file starts to its end; -1 when unknown (a stream, a device).
    int64_t length() const { return S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) - start : -1; }
    // What the input is, for telling an output that leads back to it.
    const struct stat& identity() const { return info; }
    // The errno of the failing call, 0 when nothing failed.
    int error() const { return failure; }
    // Whether the failure was the temporary file's (else the recording's), and where it is made.
    bool keptFailed() const { return failedKeeping; }
    static const char* keptDirectory();

private:
    bool fail(int error, bool keeping = false);
    bool makeKept();
    ssize_t readStream(unsigned char* bytes, size_t n);

    int fd = -1;
    bool owned = false;       // fd was opened here (not standard input)
    bool stream = false;
    off_t start = 0;          // a file's offset when it was opened
    struct stat info {};
    int failure = 0;
    bool failedKeeping = false;

    // A stream's kept bytes: its first `kept` bytes, in the temporary file.
    int keptFd = -1;
    int64_t kept = 0;
    int64_t at = 0;           // the pass's position in the stream
    bool keeping = false;
    bool ended = false;       // the stream has nothing more
};
