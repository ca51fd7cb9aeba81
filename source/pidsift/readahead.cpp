/*
 * Hands out an input's blocks in order. For a regular file a thread fills a ring ahead of the
 * caller, both sides counting blocks under one lock; otherwise next() reads each block itself into
 * the first slot. An empty block marks the end.
 */
#include "readahead.h"
#include "input.h"

#include <sys/stat.h>

bool ReadAhead::threads = true;

void ReadAhead::start(Input* from)
{
    stop();
    input = from;
    filled = givenBack = 0;
    holding = finished = stopping = false;
    // Started last, since the thread uses the fields set above; if it cannot be created, next()
    // does the reading.
    threaded = threads && S_ISREG(input->identity().st_mode) && pthread_create(&thread, nullptr, run, this) == 0;
}

ssize_t ReadAhead::readBlock(int slot)
{
    // A read error ends the input just as its end does: both give 0.
    const ssize_t got = input->read(ring[slot] + room, blockSize);
    return got > 0 ? got : 0;
}

void* ReadAhead::run(void* self)
{
    ReadAhead& ahead = *static_cast<ReadAhead*>(self);
    pthread_mutex_lock(&ahead.lock);
    while (!ahead.finished) {
        // On a full ring, wait until half of it is free: each wake-up costs more than a block.
        if (ahead.filled - ahead.givenBack == slots) {
            ahead.waiting = true;
            while (!ahead.stopping && ahead.filled - ahead.givenBack > slots / 2)
                pthread_cond_wait(&ahead.changed, &ahead.lock);
            ahead.waiting = false;
        }
        if (ahead.stopping)
            break;
        const int slot = static_cast<int>(ahead.filled % slots);
        // The slot is no one else's until it is counted as filled.
        pthread_mutex_unlock(&ahead.lock);
        const ssize_t got = ahead.readBlock(slot);
        pthread_mutex_lock(&ahead.lock);
        ahead.count[slot] = got;
        ahead.filled++;
        // The empty block is counted as filled too, so next() hands it out after the blocks before
        // it.
        ahead.finished = got == 0;
        pthread_cond_broadcast(&ahead.changed);
    }
    pthread_mutex_unlock(&ahead.lock);
    return nullptr;
}

ssize_t ReadAhead::next(unsigned char** bytes)
{
    if (!threaded) {
        *bytes = ring[0] + room;
        if (input == nullptr || finished)
            return 0;
        const ssize_t got = readBlock(0);
        finished = got == 0;
        return got;
    }
    pthread_mutex_lock(&lock);
    // The block lent by the previous call is given back only now, so its bytes hold until this
    // call.
    if (holding) {
        givenBack++;
        holding = false;
        if (waiting && filled - givenBack <= slots / 2)
            pthread_cond_broadcast(&changed);
    }
    // Once finished, further calls find the ring empty and return 0 without waiting.
    while (filled == givenBack && !finished)
        pthread_cond_wait(&changed, &lock);
    const int slot = static_cast<int>(givenBack % slots);
    ssize_t got = 0;
    if (filled != givenBack) {
        holding = true;
        got = count[slot];
    }
    pthread_mutex_unlock(&lock);
    *bytes = ring[slot] + room;
    return got;
}

void ReadAhead::stop()
{
    if (threaded) {
        pthread_mutex_lock(&lock);
        stopping = true;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
        // Waits out a read in progress, so the thread no longer uses the input or the ring
        // afterwards.
        pthread_join(thread, nullptr);
        threaded = false;
    }
    input = nullptr;
}
