#pragma once

// stream_type values of the PMT (ISO/IEC 13818-1, table 2-34) that carry pictures: MPEG-1 and MPEG-2
// video, MPEG-4 visual, H.264 with its SVC and MVC layers, HEVC and VVC.
inline bool isVideoStreamType(int streamType)
{
    switch (streamType) {
    case 0x01:
    case 0x02:
    case 0x10:
    case 0x1B:
    case 0x1F:
    case 0x20:
    case 0x24:
    case 0x33:
        return true;
    default:
        return false;
    }
}
