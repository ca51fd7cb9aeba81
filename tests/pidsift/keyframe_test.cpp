/*
 * Checks the finding of key frames at two levels. The first tests join hand-made MPEG-2 and H.264
 * bytes into an elementary stream, wrap it in a PES packet, split that into transport packets and
 * push them through KeyFrameScan for a verdict. The later tests write a recording to a temporary
 * directory, run the tool on it with and without -k, and compare the two sets of pieces: where
 * each piece opens, and whether the pieces joined without their copied tables equal the plain
 * copy. One of these uses synthetic pictures; the other uses clips that ffmpeg encodes, and is
 * skipped without it.
 */
#include "keyframe.h"
#include "keystart.h"
#include "tempdir.h"
#include "tool.h"
#include "tsbuild.h"
#include "video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tsbuild::Bytes;

// Takes a by value, so a chain such as sps + pps + idr grows temporaries and leaves the shared
// constants as they were.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// MPEG-2 video's headers (H.262, 6.2), with fields of a 320x240 stream.
const Bytes sequenceHeader = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
const Bytes sequenceExtension = {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
const Bytes openGop = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
const Bytes userData = {0x00, 0x00, 0x01, 0xB2, 'c', 'c', 0x01, 0x02};
// picture_start_code, temporal_reference 2, picture_coding_type, vbv_delay.
Bytes picture(int codingType) { return {0x00, 0x00, 0x01, 0x00, 0x00, uint8_t(0x80 | codingType << 3), 0xFF, 0xF8}; }
const Bytes slice = {0x00, 0x00, 0x01, 0x01, 0x13, 0xF8, 0x7D, 0x29};

// H.264 NAL units (H.264, 7.3), each behind a start code.
const Bytes delimiter = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
const Bytes sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0D, 0xD9, 0x01, 0x41, 0xFB, 0x01, 0x10};
const Bytes pps = {0x00, 0x00, 0x00, 0x01, 0x68, 0xCB, 0x83, 0xCB, 0x20};
// The parentheses in Bytes(size, 0x5A) ask for size copies of the byte, where braces would make a
// list of two. The filler cannot form a start code, so it only moves what follows: sei(900) takes
// 905 bytes, nearly five full payloads.
Bytes sei(int size) { return Bytes{0x00, 0x00, 0x01, 0x06, 0x05} + Bytes(size, 0x5A); }
// nal_unit_type is the low five bits of the byte behind the start code: 0x65 gives 5, an IDR
// slice, and the 0x41 below gives 1, a slice that is not IDR. These start codes have three bytes,
// those of the delimiter and parameter sets four, so the scan meets both forms.
const Bytes idr = {0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes nonIdr = {0x00, 0x00, 0x01, 0x41, 0x9A, 0x02, 0x0C, 0x01};

// A video PES header with a PTS, then es.
Bytes pes(const Bytes& es) { return Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01} + es; }

// The PES in packets of PID 0x0111: the first carries its first firstPayload bytes behind an
// adaptation field of stuffing, the others 184 each.
std::vector<Bytes> packetsOf(const Bytes& pesBytes, int firstPayload)
{
    // firstPayload must be from 1 to 184: with 0 the loop would never advance. A PES of 268 bytes
    // with firstPayload 20 gives payloads of 20, 184 and 64 bytes. The continuity counter starts
    // at 0 and wraps after 15.
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at < pesBytes.size();) {
        const int size = std::min<int>(at == 0 ? firstPayload : tsbuild::maxPayload, int(pesBytes.size() - at));
        Bytes p(tsbuild::packetSize);
        tsbuild::fillPacket(p.data(), 0x0111, at == 0, int(packets.size() & 15), &pesBytes[at], size);
        packets.push_back(p);
        at += size;
    }
    return packets;
}

// The verdict once all the packets are read.
KeyFrame scanned(int streamType, const std::vector<Bytes>& packets)
{
    // A new scan for each call, so no case inherits another's state. The last push's verdict is
    // the one returned: a key frame found in an earlier packet must still count as found after the
    // packets behind it. With no packets the result is notFound.
    KeyFrameScan scan;
    scan.start(streamType);
    KeyFrame verdict = KeyFrame::notFound;
    for (const Bytes& p : packets)
        verdict = scan.push(p.data());
    return verdict;
}

TEST(KeyFrameScan, TellsKeyFramesWhereverTheirStartCodesFallInThePackets)
{
    // es goes straight behind the PES header, so its first byte is the first of the PES payload.
    // The last three cases depend on that: they differ in what lies between the PES header and the
    // first start code.
    struct Case {
        const char* name;
        int streamType;
        Bytes es;
        KeyFrame expected;
    } cases[] = {
        {"MPEG-2 sequence header, extension, open GOP, user data, I-picture", mpeg2VideoStreamType,
         sequenceHeader + sequenceExtension + openGop + userData + picture(1) + slice, KeyFrame::found},
        {"MPEG-2 I-picture without a sequence header", mpeg2VideoStreamType, openGop + picture(1) + slice,
         KeyFrame::notFound},
        {"MPEG-2 sequence header before a P-picture", mpeg2VideoStreamType,
         sequenceHeader + sequenceExtension + picture(2) + slice, KeyFrame::notFound},
        {"MPEG-2 B-picture", mpeg2VideoStreamType, picture(3) + slice, KeyFrame::notFound},
        {"MPEG-2 sequence header and a slice before any picture", mpeg2VideoStreamType,
         sequenceHeader + slice + picture(1), KeyFrame::notFound},
        {"H.264 delimiter, SPS, PPS, SEI, IDR", h264VideoStreamType,
         delimiter + sps + pps + sei(40) + idr, KeyFrame::found},
        {"H.264 IDR behind a long SEI", h264VideoStreamType, delimiter + sps + pps + sei(900) + idr,
         KeyFrame::found},
        {"H.264 IDR without its parameter sets", h264VideoStreamType, delimiter + sei(10) + idr,
         KeyFrame::notFound},
        {"H.264 parameter sets before a slice that is not IDR", h264VideoStreamType,
         delimiter + sps + pps + nonIdr, KeyFrame::notFound},
        {"H.264 SPS and PPS in the access unit before the IDR's", h264VideoStreamType,
         delimiter + sps + pps + delimiter + idr, KeyFrame::notFound},
        {"H.264 IDR past the scan's reach", h264VideoStreamType,
         delimiter + sps + pps + sei(KeyFrameScan::scanLimit) + idr, KeyFrame::notFound},
        {"MPEG-2 headers on a stream of another type", 0x0F, sequenceHeader + picture(1), KeyFrame::notFound},
        {"MPEG-2 key frame behind zero stuffing", mpeg2VideoStreamType,
         Bytes{0, 0, 0} + sequenceHeader + picture(1) + slice, KeyFrame::found},
        {"MPEG-2 key frame behind other bytes: a picture's PES opens with its start code", mpeg2VideoStreamType,
         Bytes{0x12, 0, 0} + sequenceHeader + picture(1) + slice, KeyFrame::notFound},
        {"H.264 key frame behind a byte that is no start code's", h264VideoStreamType,
         Bytes{0x01} + delimiter + sps + pps + idr, KeyFrame::notFound},
    };
    // Packets end at first, first + 184, first + 368 and so on, so trying 1 to 184 puts a packet
    // boundary between any two neighbouring bytes of the PES, however far in. With first = 16 the
    // sequence header's start code is split after its two zeros; behind the 900-byte SEI the IDR
    // starts at byte 948, and first = 29 splits it after one byte (29 + 5 * 184 = 949).
    for (const Case& c : cases)
        for (int first = 1; first <= tsbuild::maxPayload; first++)
            EXPECT_EQ(scanned(c.streamType, packetsOf(pes(c.es), first)), c.expected)
                << c.name << ", " << first << " bytes of the PES in its first packet";
}

TEST(KeyFrameScan, ReadsNothingItCannotTrust)
{
    // The picture header in the third packet.
    const Bytes es = sequenceHeader + sequenceExtension + openGop + userData + Bytes(200, 'u') + picture(1) + slice;
    // The PES has 14 + 254 = 268 bytes, split 20, 184 and 64. The picture header starts at byte
    // 252, behind the 204 bytes of the first two packets, so a verdict of found needs all three.
    const std::vector<Bytes> whole = packetsOf(pes(es), 20);
    ASSERT_EQ(whole.size(), 3u);
    // The intact packets must give found first, or the notFound results below would prove nothing
    // about the damage done to each copy.
    ASSERT_EQ(scanned(mpeg2VideoStreamType, whole), KeyFrame::found);

    // Without the middle packet the continuity counter goes from 0 to 2. The picture header is
    // still there in the last packet, so the gap alone has to prevent the verdict.
    std::vector<Bytes> lost = whole;
    lost.erase(lost.begin() + 1);
    // The top bit of a packet's second byte is transport_error_indicator; the payload itself is
    // left unchanged.
    std::vector<Bytes> damaged = whole;
    damaged[1][1] |= 0x80;
    // The top two bits of the fourth byte are transport_scrambling_control, and any value but 0
    // means a scrambled payload. The first packet alone is marked.
    std::vector<Bytes> scrambled = whole;
    scrambled[0][3] |= 0x80;
    // The copy has the same continuity counter as the original, which the transport stream
    // standard allows for a packet sent twice. Its payload must not be taken in twice, and it must
    // not count as a gap.
    std::vector<Bytes> repeated = whole;
    repeated.insert(repeated.begin() + 1, whole[0]);
    // Drops the one packet with payload_unit_start_indicator set. What remains has consecutive
    // counters but begins in the middle of a PES.
    const std::vector<Bytes> noStart(whole.begin() + 1, whole.end());
    EXPECT_EQ(scanned(mpeg2VideoStreamType, lost), KeyFrame::notFound) << "a packet lost";
    EXPECT_EQ(scanned(mpeg2VideoStreamType, damaged), KeyFrame::notFound) << "a packet flagged damaged";
    EXPECT_EQ(scanned(mpeg2VideoStreamType, scrambled), KeyFrame::notFound) << "scrambled";
    EXPECT_EQ(scanned(mpeg2VideoStreamType, repeated), KeyFrame::found) << "the first packet sent twice";
    EXPECT_EQ(scanned(mpeg2VideoStreamType, noStart), KeyFrame::notFound) << "no PES start";
}

// The packets of a file, of length bytes each.
std::vector<Bytes> packetsIn(const std::string& path, std::size_t length = tsbuild::packetSize)
{
    // Bytes at the end that do not fill a packet are left out.
    const Bytes data = tsbuild::readFile(path);
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at + length <= data.size(); at += length)
        packets.emplace_back(data.begin() + long(at), data.begin() + long(at + length));
    return packets;
}

// The pieces that pidsift writes from dir's in.ts with args and -s 1, and -k when keyFrames: k.ts, k2.ts ...
// with -k, p.ts, p2.ts ... without.
std::vector<std::vector<Bytes>> piecesOf(const TempDir& dir, std::vector<std::string> args, bool keyFrames,
                                         std::size_t packetLength = tsbuild::packetSize)
{
    // Separate stems let the runs with and without -k write to the same directory without
    // overwriting each other's pieces.
    const std::string stem = keyFrames ? "k" : "p";
    if (keyFrames)
        args.push_back("-k");
    args.insert(args.end(), {"-s", "1", "-i", dir.path("in.ts"), "-o", dir.path(stem + ".ts")});
    std::vector<std::vector<Bytes>> pieces;
    // A failed run gives an empty list, which the callers' assertions on the number of pieces then
    // reject.
    if (runTool(args) != 0)
        return pieces;
    // Pieces are numbered without gaps and the first has no number, so the first name that does
    // not exist ends the list.
    for (int n = 1;; n++) {
        const std::string name = dir.path(stem + (n == 1 ? "" : std::to_string(n)) + ".ts");
        if (access(name.c_str(), F_OK) != 0)
            return pieces;
        pieces.push_back(packetsIn(name, packetLength));
    }
}

// The PATs among packets.
int patsIn(const std::vector<Bytes>& packets)
{
    return int(std::count_if(packets.begin(), packets.end(), [](const Bytes& p) { return packetPid(p.data()) == patPid; }));
}

// A recording of synthetic MPEG-2 pictures, one PES each 100 ms, a key frame at the slots listed: its
// picture header lies in its second packet, behind user data, and an audio packet comes between the two.
// Its 204-byte packets end in 16 bytes of any value.
Bytes pictures(int seconds, const std::vector<int>& keySlots, int packetLength)
{
    tsbuild::Stream s(packetLength);
    if (packetLength == tsbuild::parityPacketSize)
        s.randomTails(7);
    const Bytes pmt = tsbuild::pmtSection(0x5C38, 0x0111, {{0x02, 0x0111, {}}, {0x0F, 0x0112, {}}});
    for (int slot = 0; slot < seconds * 10; slot++) {
        // The tables come before the slot's picture. A piece that opens at the key frame of slot n
        // therefore leaves n + 1 PATs in the pieces before it, counting slots from 0.
        s.pat(0x7FE0, {{0, 0x0010}, {0x5C38, 0x01F0}});
        s.section(0x01F0, pmt);
        const bool key = std::count(keySlots.begin(), keySlots.end(), slot) > 0;
        // A key picture's PES has 258 bytes, 184 in the first packet and 74 in the second, and its
        // picture header starts at byte 242. The scan cannot decide at the first packet, so the
        // tool must hold packets back. The other pictures also take two packets.
        const Bytes es = key ? sequenceHeader + openGop + userData + Bytes(200, uint8_t(slot)) + picture(1) + slice
                             : picture(2) + slice + Bytes(300, uint8_t(slot));
        const std::vector<Bytes> packets = packetsOf(pes(es), tsbuild::maxPayload);
        for (std::size_t k = 0; k < packets.size(); k++) {
            Bytes p = packets[k];
            // packetsOf counts from 0 for each picture, so the low four bits are replaced by the
            // stream's running counter for the PID. Otherwise each new picture would look like a
            // loss. The high four bits, scrambling and adaptation field control, stay.
            p[3] = uint8_t((p[3] & 0xF0) | s.continuity().next(0x0111));
            s.packet(p.data());
            if (k == 0)
                s.payload(0x0112);
        }
        if (slot % 10 == 9)
            secondEnds(s, slot / 10);
    }
    return s.bytes();
}

// Without ffmpeg: where the pieces open, and what stays in the earlier piece.
TEST(KeyFramePieces, OpenAtTheFirstPacketOfAKeyFrameOrFallBack)
{
    struct Piece {
        int patsBefore;   // the input's PAT packets in the pieces before
        bool atKeyFrame;  // opened at a key frame, with copies of the PAT and PMT; else at a PAT
    };
    // Without -k the cuts at 2 s, 3 s and 5 s fall at the PATs of slots 19, 29 and 49, where the clock,
    // set by the first time packet after slot 9, reaches them.
    const struct Case {
        // A piece opening at the key frame of slot 25 has the PATs of slots 0 to 25 before it, 26
        // in all; one opening at the PAT of slot 69 has 69. That is the cut at slot 19 plus 50
        // slots, or 5 s. With cuts 2,1 the second falls due at slot 29 while the first still
        // waits: the first then opens at that PAT and the second takes the key frame of slot 45,
        // giving 29 and 46. In the last case the recording ends 20 slots after the cut at slot 59,
        // so no second piece appears.
        const char* name;
        std::vector<int> keySlots;
        std::vector<std::string> cuts;
        std::vector<Piece> pieces;   // after the first
        int packetLength = tsbuild::packetSize;
    } cases[] = {
        {"key frames after each cut", {0, 25, 55}, {"-c", "2,3"}, {{26, true}, {56, true}}},
        {"204-byte packets", {0, 25, 55}, {"-c", "2,3"}, {{26, true}, {56, true}}, tsbuild::parityPacketSize},
        {"no key frame within 5 s", {0, 75}, {"-c", "2"}, {{69, false}}},
        {"a cut due while another waits", {0, 45}, {"-c", "2,1"}, {{29, false}, {46, true}}},
        {"the recording ends while a cut waits", {0}, {"-c", "6"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(tsbuild::writeFile(dir.path("in.ts"), pictures(8, c.keySlots, c.packetLength)));
        std::vector<std::string> args = {"-m", "1"};
        args.insert(args.end(), c.cuts.begin(), c.cuts.end());
        const std::size_t length = static_cast<std::size_t>(c.packetLength);
        const std::vector<std::vector<Bytes>> plain = piecesOf(dir, args, false, length);
        const std::vector<std::vector<Bytes>> keyed = piecesOf(dir, args, true, length);
        ASSERT_EQ(keyed.size(), c.pieces.size() + 1);

        std::vector<Bytes> copy, joined;
        for (const std::vector<Bytes>& piece : plain)
            copy.insert(copy.end(), piece.begin(), piece.end());
        for (std::size_t n = 0; n < keyed.size(); n++) {
            const std::vector<Bytes>& piece = keyed[n];
            std::size_t copies = 0;
            if (n > 0) {
                SCOPED_TRACE("piece " + std::to_string(n + 1));
                // joined holds the earlier pieces without their copied tables, so this counts the
                // input's PATs and not the copies.
                EXPECT_EQ(patsIn(joined), c.pieces[n - 1].patsBefore);
                if (c.pieces[n - 1].atKeyFrame) {
                    // One PAT packet and one PMT packet, since this recording's PMT fits in a
                    // single packet. They are left out of joined below, as the plain copy does not
                    // have them.
                    copies = 2;
                    ASSERT_GT(piece.size(), 4u);
                    EXPECT_EQ(packetPid(piece[0].data()), patPid);
                    EXPECT_EQ(packetPid(piece[1].data()), 0x01F0);
                    EXPECT_EQ(packetPid(piece[2].data()), 0x0111);
                    EXPECT_TRUE(payloadUnitStartIndicator(piece[2].data()));
                    EXPECT_EQ(packetPid(piece[3].data()), 0x0112) << "held back while the key frame was read";
                } else {
                    EXPECT_EQ(packetPid(piece[0].data()), patPid);
                }
            }
            joined.insert(joined.end(), piece.begin() + long(copies), piece.end());
        }
        EXPECT_TRUE(joined == copy) << "every packet of the copy, each once";
    }
}

// A recording around a clip that ffmpeg encodes, and what -k does with it.
struct Recorded {
    const char* name;
    const char* codec;      // ffmpeg's options
    const char* rate;       // frames a second
    video::Layout layout;
    std::vector<std::string> args;
    bool keyFrames;         // the pieces open at key frames (else where they open without -k)
    int latestPats;         // PAT packets at most from where a piece opens without -k to where it opens
    int earliestPats;       // and at least
};

// The PIDs of the PAT and of the PMTs in the layouts below. The copied tables at a piece's start
// are recognised by these, so a layout with another PMT PID needs it added here.
const std::vector<int> tablePids = {patPid, 0x01F0, 0x01F1, 0x1FC8};

// -g sets the distance between key frames: 15 frames at 30000/1001 a second is about 0.5 s, 30
// frames at 15 a second is 2 s, and 150 is 10 s, longer than the 5 s that a cut waits.
const char* const mpeg2 = "-c:v mpeg2video -g 15 -bf 2 -b:v 400k";
const char* const h264Every2s = "-c:v libx264 -preset ultrafast -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 "
                                "-x264-params aud=1 -b:v 200k";
const char* const h264Every10s = "-c:v libx264 -preset ultrafast -g 150 -keyint_min 150 -sc_threshold 0 "
                                 "-x264-params aud=1 -b:v 200k";

// The HD service's PMT over two packets: a programme descriptor of 200 bytes before its video.
const Bytes longPmt = tsbuild::pmtSection(0x5C38, 0x0111, {{0x02, 0x0111, {}}}, tsbuild::descriptor(0xC1, Bytes(200, 0x31)));
const Bytes noVideoPmt = tsbuild::pmtSection(0x5C39, 0x0122, {{0x0F, 0x0122, {}}});
const Bytes oneSegPmt = tsbuild::pmtSection(0x5C3B, 0x1FCA, {{0x1B, 0x1FCA, {}}});

const video::Layout hd = {{{0, 0x0010}, {0x5C38, 0x01F0}, {0x5C39, 0x01F1}},
                          {{0x01F0, longPmt}, {0x01F1, noVideoPmt}}, 0x0111, {0x0122}, {}};
// Copies hd's tables, so it must stand after hd: constants of one file are initialised in the
// order of their definitions.
const video::Layout hdWithProgrammes = {hd.pat, hd.pmts, 0x0111, {0x0122}, {3, 6}};
// The same services as hd with the audio-only one first in the PAT, so a choice of the first
// service finds no video to wait for.
const video::Layout noVideoFirst = {{{0, 0x0010}, {0x5C39, 0x01F1}, {0x5C38, 0x01F0}},
                                    {{0x01F0, longPmt}, {0x01F1, noVideoPmt}}, 0x0111, {0x0122}, {}};
const video::Layout oneSeg = {{{0, 0x0010}, {0x5C3B, 0x1FC8}}, {{0x1FC8, oneSegPmt}}, 0x1FCA, {}, {}};

TEST(KeyFramePieces, EachPieceOpensAtAKeyFrameWithItsTables)
{
    if (!video::playerPresent())
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    // The two numbers that end each case bound how late a piece opens. Key frames 2 s apart need a
    // larger allowance than those 0.5 s apart, 21 PATs against 6. The last case is bounded on both
    // sides, 49 to 51, so giving up early fails as well as waiting too long.
    const Recorded cases[] = {
        {"MPEG-2, open GOPs of 15 with B-frames, a PMT over two packets, -c", mpeg2, "30000/1001", hd,
         {"-m", "1", "-c", "3,2"}, true, 6, 0},
        {"MPEG-2, a new programme each 3 s, -e", mpeg2, "30000/1001", hdWithProgrammes,
         {"-m", "16", "-e"}, true, 6, 0},
        {"H.264 one-segment service, an IDR each 2 s, -c", h264Every2s, "15", oneSeg,
         {"-m", "16", "-c", "3,2"}, true, 21, 0},
        {"MPEG-2 of the service chosen by its id, the tables rewritten (-n)", mpeg2, "30000/1001", hd,
         {"-n", "0x5C38", "-c", "3,2"}, true, 6, 0},
        {"the first service without video", mpeg2, "30000/1001", noVideoFirst,
         {"-m", "1", "-c", "3,2"}, false, 0, 0},
        {"H.264, no IDR within 5 s of the cut", h264Every10s, "15", oneSeg,
         {"-m", "16", "-c", "2"}, false, 51, 49},
    };
    // Each clip is encoded once.
    TempDir clips;
    // Clips are looked up by their codec options alone, so cases that share the options must also
    // share the frame rate, as they do above.
    std::vector<std::pair<std::string, std::vector<video::Timed>>> encoded;
    for (const Recorded& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = std::find_if(encoded.begin(), encoded.end(), [&c](const auto& e) { return e.first == c.codec; });
        if (clip == encoded.end()) {
            const std::string path = clips.path(std::to_string(encoded.size()) + ".ts");
            ASSERT_TRUE(video::encode(path, c.codec, c.rate, 8));
            clip = encoded.insert(encoded.end(), {c.codec, video::clipPackets(path)});
        }
        TempDir dir;
        ASSERT_TRUE(tsbuild::writeFile(dir.path("in.ts"), video::recording(clip->second, c.layout)));

        const std::vector<std::vector<Bytes>> plain = piecesOf(dir, c.args, false);
        const std::vector<std::vector<Bytes>> keyed = piecesOf(dir, c.args, true);
        // Waiting for key frames moves the cuts but must not change their number. Two failed runs
        // would both give 0 pieces, which the next assertion catches.
        ASSERT_EQ(keyed.size(), plain.size());
        ASSERT_GT(keyed.size(), 1u);

        // Without the tables at their starts, the pieces hold the copy's packets, each once.
        std::vector<Bytes> copy, joined;
        for (std::size_t n = 0; n < plain.size(); n++) {
            SCOPED_TRACE("piece " + std::to_string(n + 1));
            const std::vector<Bytes>& piece = keyed[n];
            std::size_t tables = 0;
            // The number of copied packets varies with the layout, as longPmt alone takes two, so
            // they are counted up to the first packet on another PID. The first piece and the
            // pieces of cases without key frames have no copies, and tables at their start belong
            // to the recording.
            while (n > 0 && c.keyFrames && tables < piece.size() &&
                   std::count(tablePids.begin(), tablePids.end(), packetPid(piece[tables].data())))
                tables++;
            ASSERT_LT(tables, piece.size());
            // Where the piece opens: the PATs between where it opens without -k and where it opens.
            const auto pats = [](std::vector<Bytes>::const_iterator from, std::vector<Bytes>::const_iterator to) {
                return int(std::count_if(from, to, [](const Bytes& p) { return packetPid(p.data()) == patPid; }));
            };
            // Taken before this piece is added to either list, so both hold the earlier pieces
            // alone. If they hold 30 PATs without -k and 33 with it, the piece opens 3 PATs late.
            const int late = pats(joined.begin(), joined.end()) - pats(copy.begin(), copy.end());
            copy.insert(copy.end(), plain[n].begin(), plain[n].end());
            joined.insert(joined.end(), piece.begin() + long(tables), piece.end());
            if (n == 0)
                continue;
            if (c.keyFrames) {
                // Searched from the end of the piece before, in the tool's own output, because
                // with -n the tables differ from the input's. The whole packet is compared, its
                // continuity counter included, so the PID's next PAT can follow on from the copy.
                const auto lastPat = std::find_if(keyed[n - 1].rbegin(), keyed[n - 1].rend(),
                                                  [](const Bytes& p) { return packetPid(p.data()) == patPid; });
                ASSERT_NE(lastPat, keyed[n - 1].rend());
                EXPECT_TRUE(piece[0] == *lastPat) << "the latest PAT written, as written";
                EXPECT_GT(tables, 1u) << "the PAT and a PMT";
                EXPECT_EQ(packetPid(piece[tables].data()), c.layout.videoPid);
                EXPECT_TRUE(payloadUnitStartIndicator(piece[tables].data()));
            }
            EXPECT_GE(late, c.earliestPats);
            EXPECT_LE(late, c.latestPats);
            // A checker counts no drop in the piece.
            uint8_t states[pidCount] = {};
            for (const Bytes& p : piece) {
                if (packetHasPayload(p.data())) {
                    EXPECT_NE(counterStep(states[packetPid(p.data())], p.data()), CounterStep::gap)
                        << "PID " << packetPid(p.data());
                }
            }
            if (c.keyFrames) {
                const std::string name = dir.path("k" + std::to_string(n + 1) + ".ts");
                // Reads the piece as a player would, from its own file with nothing before it. The
                // first frame must be a key frame of type I, and a frame with any other flag or
                // type than those listed fails the test.
                const std::vector<std::string> frames = video::firstSecond(name);
                ASSERT_GT(frames.size(), 10u);
                EXPECT_EQ(frames[0], "1,I") << "a key frame first";
                for (const std::string& frame : frames)
                    EXPECT_TRUE(frame == "1,I" || frame == "0,I" || frame == "0,P" || frame == "0,B") << "[" << frame << "]";
            }
        }
        EXPECT_TRUE(joined == copy) << "every packet of the copy, each once";
    }
}

}
