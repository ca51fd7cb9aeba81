#pragma once
#include "multiplex.h"
#include "tsbuild.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Recordings around real encoded video: clips that ffmpeg encodes, their packets put into a broadcast's
// tables, and ffmpeg as the player that reads the copies.
namespace video {

// Whether ffmpeg and ffprobe can be run.
inline bool playerPresent()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// What a command writes to standard output and standard error.
inline std::string outputOf(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// Encodes seconds of a moving test picture into a transport stream at path, the video alone on PID
// 0x0100, with ffmpeg's codec options codec and rate frames a second: false when ffmpeg fails.
inline bool encode(const std::string& path, const std::string& codec, const std::string& rate, int seconds)
{
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=" + rate +
                                " -t " + std::to_string(seconds) + " " + codec +
                                " -an -f mpegts -mpegts_start_pid 0x100 " + path;
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A packet of the clip's video and the 100 ms slot of the clip its latest PCR places it in.
struct Timed {
    tsbuild::Bytes bytes;
    int64_t slot;
};

constexpr int clipVideoPid = 0x0100;

// The video packets of the clip at path, timed by their PCRs from the first.
inline std::vector<Timed> clipPackets(const std::string& path)
{
    const tsbuild::Bytes data = tsbuild::readFile(path);
    std::vector<Timed> packets;
    int64_t first = -1, slot = 0;
    for (std::size_t at = 0; at + tsbuild::packetSize <= data.size(); at += tsbuild::packetSize) {
        const uint8_t* p = &data[at];
        if (packetPid(p) != clipVideoPid)
            continue;
        if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
            const int64_t base = int64_t(p[6]) << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7;
            if (first < 0)
                first = base;
            slot = (base - first) / 9000;   // 90 kHz
        }
        packets.push_back({tsbuild::Bytes(p, p + tsbuild::packetSize), slot});
    }
    return packets;
}

// A broadcast's tables around a clip: each 100 ms opens with the PAT and the PMTs, the EIT present
// event of the first service when programmes are given, then the clip's packets of those 100 ms on
// videoPid, and a packet of each other stream; a TOT or TDT ends each second.
struct Layout {
    std::vector<tsbuild::PatEntry> pat;
    std::vector<std::pair<int, tsbuild::Bytes>> pmts;   // PMT PID and section
    int videoPid;
    std::vector<int> others;             // PIDs with a packet of fill each 100 ms
    std::vector<int> programmeStarts;    // seconds at which the first service's programme changes
};

inline tsbuild::Bytes recording(const std::vector<Timed>& clip, const Layout& layout)
{
    tsbuild::Stream s;
    std::size_t next = 0;
    const int64_t slots = clip.empty() ? 0 : clip.back().slot + 1;
    for (int64_t slot = 0; slot < slots + (10 - slots % 10) % 10; slot++) {
        s.pat(0x7FE0, layout.pat);
        for (const auto& pmt : layout.pmts)
            s.section(pmt.first, pmt.second);
        if (!layout.programmeStarts.empty()) {
            int event = 1;
            for (int start : layout.programmeStarts)
                event += slot >= start * 10;
            s.section(eitPid, tsbuild::eitSection(layout.pat[1].programNumber, 0x7FE0, 0x7FE0, 0,
                                                  {event, {2026, 12, 16, 21, 0, 0}, 600, "Programme", ""}));
        }
        for (; next < clip.size() && clip[next].slot <= slot; next++) {
            tsbuild::Bytes p = clip[next].bytes;
            p[1] = static_cast<uint8_t>((p[1] & 0xE0) | layout.videoPid >> 8);
            p[2] = static_cast<uint8_t>(layout.videoPid);
            s.packet(p.data());
        }
        for (int pid : layout.others)
            s.payload(pid);
        if (slot % 10 == 9)
            secondEnds(s, static_cast<int>(slot / 10));
    }
    return s.bytes();
}

// ffprobe's key_frame and pict_type of each video frame in the first second of the file at path, a line
// each as "1,I", with whatever it says, at level error, while it decodes them.
inline std::vector<std::string> firstSecond(const std::string& path)
{
    const std::string text = outputOf("ffprobe -v error -select_streams v -read_intervals %+1 -show_entries "
                                      "frame=key_frame,pict_type -of csv=p=0 " + path);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.empty())
            continue;   // a frame's side data, none
        if (line.back() == ',')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}
