#pragma once
#include <cstdint>

// Key frames of a video stream: the pictures a decoder can start from.

// stream_type of the video streams whose key frames are known (ISO/IEC 13818-1, table 2-34).
constexpr int mpeg2VideoStreamType = 0x02;
constexpr int h264VideoStreamType = 0x1B;

// Whether the scan knows the key frames of a stream of this stream_type.
inline bool keyFramesKnown(int streamType)
{
    return streamType == mpeg2VideoStreamType || streamType == h264VideoStreamType;
}

// What the scan says of the PES packet that began at the latest payload_unit_start.
enum class KeyFrame : uint8_t {
    undecided,   // its first bytes have not told yet
    found,       // it starts a key frame
    notFound,    // it does not, or cannot be read (damaged, scrambled, lost packets, too long to tell)
};

// Reads the packets of one video PID and tells, of each PES packet, whether it starts a key frame:
// in MPEG-2 video (ITU-T H.262) a PES whose payload's first start code is a sequence_header_code and
// whose first picture header, after its extensions, group of pictures header and user data, is of an
// I-picture (picture_coding_type 1); in H.264 a PES whose access unit holds a sequence parameter set
// and a picture parameter set before its first slice, and that slice is of an IDR picture
// (nal_unit_type 5). The start codes may lie anywhere in the PES's first scanLimit bytes, across
// packets; the scan keeps a few bytes of state and no packet.
class KeyFrameScan {
public:
    // How far into a PES the scan looks, its header included.
    static constexpr int scanLimit = 4096;

    // Starts anew on a stream of streamType; its PES packets are notFound unless keyFramesKnown.
    void start(int streamType);
    // Reads the next packet of the PID (188 bytes or more): the verdict on the PES that began at the
    // latest payload_unit_start, that one included; notFound before any.
    KeyFrame push(const unsigned char* packet);

private:
    enum class Step : uint8_t {
        pesHeader,      // the PES header's bytes
        firstCode,      // MPEG-2: up to the first start code, which must be a sequence header
        pictureCode,    // MPEG-2: up to the first picture start code
        pictureType,    // MPEG-2: the picture header's bytes up to picture_coding_type
        nalUnits,       // H.264: the NAL units up to the first slice
        done,
    };
    // Reads the payload bytes from p up to end.
    void scan(const unsigned char* p, const unsigned char* end);
    // A start code with its value (the byte after 00 00 01) has been read.
    void startCode(unsigned char value);
    void decide(KeyFrame found);

    int streamType = 0;
    Step step = Step::done;
    KeyFrame verdict = KeyFrame::notFound;
    int scanned = 0;            // bytes of the PES read
    int headerLength = 0;       // of the PES header, once known
    uint32_t window = 0;        // the latest four bytes, for start codes
    int pictureBytes = 0;       // MPEG-2: of the picture header, after its start code
    bool parameterSets[2] = {}; // H.264: a sequence and a picture parameter set came
    bool opened = false;        // the payload's first start code came
    uint8_t counter = 0;        // the PID's continuity state
};
