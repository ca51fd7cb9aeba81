#include "keyframe.h"
#include "packet.h"
#include "section.h"

namespace {

// The PES header up to PES_header_data_length (ISO/IEC 13818-1, 2.4.3.6): packet_start_code_prefix,
// stream_id, PES_packet_length, two bytes of flags.
constexpr int pesFixedHeader = 9;
constexpr int streamIdAt = 3;
constexpr int markerAt = 6;
constexpr int headerDataLengthAt = 8;

// Start code values of H.262 (table 6-1).
constexpr unsigned char pictureStartCode = 0x00;
constexpr unsigned char userDataStartCode = 0xB2;
constexpr unsigned char sequenceHeaderCode = 0xB3;
constexpr unsigned char extensionStartCode = 0xB5;
constexpr unsigned char groupStartCode = 0xB8;
constexpr int intraCoded = 1;   // picture_coding_type of an I-picture

// nal_unit_type of H.264 (table 7-1).
constexpr int nonIdrSlice = 1;
constexpr int idrSlice = 5;
constexpr int sequenceParameterSet = 7;
constexpr int pictureParameterSet = 8;
constexpr int accessUnitDelimiter = 9;

// Whether byte b may stand at offset at of a video PES header: the packet_start_code_prefix, a video
// stream's stream_id (whose PES packets carry the optional header), the marker bits '10'.
bool soundPesHeaderByte(int at, unsigned char b)
{
    switch (at) {
    case 0:
    case 1:
        return b == 0x00;
    case 2:
        return b == 0x01;
    case streamIdAt:
        return (b & 0xF0) == 0xE0;
    case markerAt:
        return (b & 0xC0) == 0x80;
    default:
        return true;
    }
}

} // namespace

void KeyFrameScan::start(int type)
{
    streamType = type;
    step = Step::done;
    verdict = KeyFrame::notFound;
    counter = 0;
}

void KeyFrameScan::decide(KeyFrame found)
{
    if (step != Step::done) {
        verdict = found;
        step = Step::done;
    }
}

KeyFrame KeyFrameScan::push(const unsigned char* packet)
{
    if (transportErrorIndicator(packet)) {
        decide(KeyFrame::notFound);
        return verdict;
    }
    if (!packetHasPayload(packet))
        return verdict;
    const CounterStep follows = counterStep(counter, packet);
    if (follows == CounterStep::repeat)
        return verdict;
    int at = 4;
    if (adaptationFieldControl(packet) & 2)
        at += 1 + packet[4];
    if (payloadUnitStartIndicator(packet)) {
        step = Step::pesHeader;
        verdict = KeyFrame::undecided;
        scanned = 0;
        headerLength = pesFixedHeader;
        window = 0xFFFFFFFFu;
        parameterSets[0] = parameterSets[1] = false;
        opened = false;
        if (!keyFramesKnown(streamType))
            decide(KeyFrame::notFound);
    } else if (follows == CounterStep::gap) {
        decide(KeyFrame::notFound);
    }
    if (step == Step::done)
        return verdict;
    if (scramblingControl(packet) != 0 || at >= shortPacket) {
        decide(KeyFrame::notFound);
        return verdict;
    }
    scan(packet + at, packet + shortPacket);
    if (step != Step::done && scanned >= scanLimit)
        decide(KeyFrame::notFound);
    return verdict;
}

void KeyFrameScan::scan(const unsigned char* p, const unsigned char* end)
{
    for (; p < end && step != Step::done && scanned < scanLimit; p++, scanned++) {
        const unsigned char b = *p;
        if (step == Step::pesHeader) {
            if (!soundPesHeaderByte(scanned, b)) {
                decide(KeyFrame::notFound);
                return;
            }
            if (scanned == headerDataLengthAt)
                headerLength = pesFixedHeader + b;
            if (scanned + 1 == headerLength)
                step = streamType == mpeg2VideoStreamType ? Step::firstCode : Step::nalUnits;
            continue;
        }
        if (step == Step::pictureType) {
            // temporal_reference fills the first byte and two bits of the second.
            if (++pictureBytes == 2)
                decide((b >> 3 & 7) == intraCoded ? KeyFrame::found : KeyFrame::notFound);
            continue;
        }
        window = window << 8 | b;
        if ((window & 0xFFFFFF00u) == 0x00000100u) {
            opened = true;
            startCode(b);
        } else if (!opened && b != 0 && !(b == 1 && (window & 0x00FFFF00u) == 0)) {
            // A picture's PES opens with a start code, after zero bytes at most: nothing else is read on.
            decide(KeyFrame::notFound);
            return;
        }
    }
}

void KeyFrameScan::startCode(unsigned char value)
{
    switch (step) {
    case Step::firstCode:
        if (value == sequenceHeaderCode)
            step = Step::pictureCode;
        else
            decide(KeyFrame::notFound);
        return;
    case Step::pictureCode:
        if (value == pictureStartCode) {
            step = Step::pictureType;
            pictureBytes = 0;
        } else if (value != extensionStartCode && value != groupStartCode && value != userDataStartCode) {
            decide(KeyFrame::notFound);   // a slice or a second sequence header before any picture
        }
        return;
    case Step::nalUnits: {
        if (value & 0x80) {   // forbidden_zero_bit: not a NAL unit header
            decide(KeyFrame::notFound);
            return;
        }
        const int type = value & 0x1F;
        if (type == sequenceParameterSet)
            parameterSets[0] = true;
        else if (type == pictureParameterSet)
            parameterSets[1] = true;
        else if (type == idrSlice)
            decide(parameterSets[0] && parameterSets[1] ? KeyFrame::found : KeyFrame::notFound);
        else if (type >= nonIdrSlice && type < idrSlice)
            decide(KeyFrame::notFound);
        else if (type == accessUnitDelimiter && (parameterSets[0] || parameterSets[1]))
            decide(KeyFrame::notFound);   // the next access unit
        return;
    }
    default:
        return;
    }
}
