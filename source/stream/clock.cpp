#include "clock.h"

#include "packet.h"
#include "section.h"

#include <climits>

namespace {
// The longest time section whose CRC_32 lies inside the packet that begins it, at byte 5.
constexpr int maxInPacketLength = shortPacket - 5 - sectionHeaderSize;

// The estimate since the latest time packet is held to 2^31 - 1 seconds.
constexpr double maxEstimate = 2147483647.0;

// Two time packets agree when the later one is ahead by at most half a second for each PAT packet
// between them, as a broadcast sends a PAT at least every half second (ETSI TR 101 290, 1.3): a larger
// step is a damaged date, or a gap in reception that took the PATs between them away.
constexpr int64_t patsPerSecondAtLeast = 2;
}

bool BroadcastClock::timePacket(int64_t t)
{
    if (!timed) {
        const int pats = static_cast<int>(patCount > INT_MAX ? INT_MAX : patCount);
        startTime = t - kirisute(pats, patsPerSecond, 7);
        startTenths = t * 10 - patCount * 10 / patsPerSecond;
        timed = true;
    } else if (t == lastTime) {
        // A TDT and a TOT are often sent together: the second one says nothing new.
        return false;
    } else if (t < lastTime) {
        // A time before the latest shows that one of them was wrong, and so may be a rate measured
        // up to it: back to the broadcast's own.
        patsPerInterval = patsPerSecond;
        intervalSeconds = 1.0;
    } else if (patCount > 0 && (t - lastTime) * patsPerSecondAtLeast <= patCount) {
        // The seconds counts come from 16-bit dates: their difference, doubled, is far from overflowing.
        patsPerInterval = static_cast<double>(patCount);
        intervalSeconds = static_cast<double>(t - lastTime);
    }
    // Otherwise the time jumped forward, or came with no PAT since the latest: it is taken, but
    // measures nothing.
    lastTime = t;
    patCount = 0;
    return true;
}

int64_t BroadcastClock::elapsed() const
{
    const double estimate = (intervalSeconds / patsPerInterval) * static_cast<double>(patCount);
    int32_t whole;   // truncated toward zero, held to the 32-bit range
    if (estimate >= maxEstimate)
        whole = INT32_MAX;
    else
        whole = static_cast<int32_t>(estimate);
    return (lastTime - startTime) + whole;
}

int64_t BroadcastClock::elapsedTenths() const
{
    // Multiplied before it is divided, so that a whole number of tenths comes out exact.
    const double estimate = 10.0 * intervalSeconds * static_cast<double>(patCount) / patsPerInterval;
    const int64_t tenths = estimate >= 10.0 * maxEstimate ? static_cast<int64_t>(10.0 * maxEstimate)
                                                          : static_cast<int64_t>(estimate);
    return (lastTime * 10 - startTenths) + tenths;
}

bool believedTime(const unsigned char* p, DateTime* time)
{
    const int tableId = p[5];
    const int length = sectionLengthOf(p + 5);
    if (transportErrorIndicator(p) || (tableId != tdtTableId && tableId != totTableId) || length > maxInPacketLength ||
        !timeSectionCounts(p + 5, sectionHeaderSize + length))
        return false;
    *time = dateTimeAt(p + 8);
    return true;
}
