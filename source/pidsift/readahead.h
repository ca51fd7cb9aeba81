#pragma once
#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

class Input;

// Reads a file ahead of its reader into a small ring of blocks, in a thread of its own, so that
// the system's copy of the next block overlaps the work on this one. Only regular files are read
// ahead: a read from a stream or a device may wait for ever, and stop must not. Anything else, or a
// failure to start the thread, is read in the caller's thread, with the same results.
class ReadAhead {
public:
    static constexpr int blockSize = 128 * 1024;  // bytes asked of each read
    static constexpr int room = 512;              // bytes free for the caller before each block

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stop(); }

    // Reads the input's pass from where it stands; the input stays the caller's, open until stop.
    void start(Input* input);
    // Gives back the block the last call returned and waits for the next: its count of bytes,
    // which begin at *bytes behind `room` free bytes. 0 at the end of the input, and after a read
    // error (which the input tells), from then on.
    ssize_t next(unsigned char** bytes);
    // Ends the reading and waits for the thread.
    void stop();

    // Whether start may read in a thread of its own (it may, unless the process says otherwise). A
    // process that runs the reading over and over, as a fuzz target does, says no: the sanitizers keep
    // a record of every thread ever started, which a thread a pass would grow without end.
    static bool threads;

private:
    static constexpr int slots = 4;
    static void* run(void* self);
    ssize_t readBlock(int slot);

    Input* input = nullptr;
    bool threaded = false;
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;  // a block was filled or given back
    // Blocks filled and given back since start: slot n % slots holds block n.
    uint64_t filled = 0, givenBack = 0;
    bool holding = false;   // the caller holds block givenBack
    bool finished = false;  // the thread has read its last block
    bool stopping = false;
    bool waiting = false;   // the thread waits for free blocks
    ssize_t count[slots] = {};
    unsigned char ring[slots][room + blockSize];
};
