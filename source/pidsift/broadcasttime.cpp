#include "analysis.h"
#include "section.h"

namespace {
// The longest time section whose CRC_32 lies inside the packet that begins it at byte 5.
constexpr int maxInPacketLength = shortPacket - 5 - sectionHeaderSize;
// The start of the scale of dateRecTodouble, which counts it 0.
constexpr DateTime scaleStart = {1999, 12, 31, 0, 0, 0};
}

int Analysis::TOTPacket(const unsigned char* p, dateRec* date) const
{
    *date = dateRec{};
    // The tuner flags a packet it could not mend, and a TDT has no CRC_32 of its own to tell.
    const int tableId = p[5];
    const int length = dataLength(p);
    if (transportErrorIndicator(p) || (tableId != tdtTableId && tableId != totTableId) || length > maxInPacketLength ||
        !timeSectionCounts(p + 5, sectionHeaderSize + length))
        return 1;
    *date = dateTimeAt(p + 8);
    return 0;
}

int64_t dateRecTodouble(const dateRec* date) { return seconds(*date) - seconds(scaleStart); }
