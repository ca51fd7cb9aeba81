#pragma once
#include "slicer.h"

#include <cstddef>
#include <sys/stat.h>
#include <sys/uio.h>

// Where packets that the copy makes go (the rewritten tables): a piece, or what stands before it.
class PacketSink {
public:
    // Appends a copy of a packet of n bytes (at most 204) that the caller made and may reuse at once;
    // false when writing failed.
    virtual bool writeCopy(const unsigned char* bytes, std::size_t n) = 0;

protected:
    ~PacketSink() = default;
};

// One output file of the filtered copy. It writes packets straight from where the reader lent
// them, many at a time, and never copies a byte itself. Every failure to write, including one
// that only shows when the last bytes go out, is reported, and a file that a failed write left
// with part of a packet at its end is cut back to its last whole packet.
class Piece final : public Borrower, public PacketSink {
public:
    Piece() = default;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    ~Piece();   // abandons an open piece without reporting; the owner calls close

    // The name that stands for standard output.
    static constexpr char standardOutput[] = "-";

    // Creates or empties the file name, as fopen's mode "w" does, unless it is the file
    // recorded in input (the recording must never be truncated); "-" takes standard output as it
    // is, unless that is the recording. True when it is open.
    bool create(const char* name, const struct stat& input);
    // Why the last create, write or close failed: the errno of the failing call, or 0 when the name
    // led to the recording.
    int error() const { return failure; }
    // Appends a packet of n bytes, which must stay in place until giveBack or close; false when
    // this piece has failed to write.
    bool write(const unsigned char* bytes, std::size_t n);
    // Appends a copy of a packet of n bytes (at most 204) that the caller made and may reuse at once.
    bool writeCopy(const unsigned char* bytes, std::size_t n) override;
    // Writes out every byte appended so far.
    void giveBack() override;
    // Writes out what is left and closes; false when any write has failed.
    bool close();

private:
    bool flush();
    // Appends a packet that does not lengthen the last run.
    bool startRun(const unsigned char* bytes, std::size_t n);
    // Cuts off the part of a packet that a failed write left at the file's end, behind the whole
    // packets of length bytes from runStart; a file that cannot be cut keeps it.
    void cutBack(off_t runStart, std::size_t length);

    // Runs of packets to write, gathered for one writev; adjacent packets of one length share a
    // run, so that where each packet ends is known however far a write got.
    static constexpr int maxRuns = 1024;
    // Room for the copies of packets made by the caller, until they are written out.
    static constexpr std::size_t copiesSize = 64 * 204;
    int fd = -1;
    bool standard = false;   // fd is standard output: neither closed nor cut back here
    bool failed = false;
    int failure = 0;
    int runs = 0;
    struct iovec run[maxRuns];
    std::size_t packetLength[maxRuns];   // of each run's packets
    off_t fileSize = 0;                  // bytes written into the file
    unsigned char copies[copiesSize];
    std::size_t copiesUsed = 0;
};

// Inline: it runs for every kept packet, and mostly only lengthens the last run.
inline bool Piece::write(const unsigned char* bytes, std::size_t n)
{
    if (failed)
        return false;
    if (runs > 0 && static_cast<const unsigned char*>(run[runs - 1].iov_base) + run[runs - 1].iov_len == bytes &&
        packetLength[runs - 1] == n) {
        run[runs - 1].iov_len += n;
        return true;
    }
    return startRun(bytes, n);
}
