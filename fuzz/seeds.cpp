// Writes the seed corpora of the fuzz targets into DIR/<target>/: small recordings, single packets,
// comma lists and command lines, built from the sample packets of tsbuild and the samples of tsgen.
#include "generator.h"
#include "tsbuild.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tsbuild;

namespace {

constexpr int hdService = 0x01F0;
constexpr int secondService = 0x01F1;
constexpr int oneSegService = 0x1FC8;
constexpr DateTime broadcastStart = {2012, 2, 29, 21, 0, 5};

const std::vector<PatEntry> services = {{0, pid::nit}, {0x5C38, hdService}, {0x5C39, secondService},
                                        {0x5C3A, oneSegService}};
const std::vector<PatEntry> changedServices = {{0, pid::nit}, {0x5C40, 0x0300}};

// The first packet of a video PES: with a key frame, a sequence header and an I-picture in MPEG-2 video;
// else a P-picture.
void picture(Stream& s, int pid, bool key)
{
    const Bytes pesHeader = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
    const Bytes sequence = {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                            0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};
    const Bytes header = {0x00, 0x00, 0x01, 0x00, 0x00, uint8_t(key ? 0x88 : 0x90), 0xFF, 0xF8};
    Bytes payload = pesHeader;
    if (key)
        payload.insert(payload.end(), sequence.begin(), sequence.end());
    payload.insert(payload.end(), header.begin(), header.end());
    payload.resize(maxPayload, 0x5A);
    uint8_t p[packetSize];
    fillPacket(p, pid, true, s.continuity().next(pid), payload.data(), maxPayload);
    s.packet(p);
}

// seconds of broadcast: each second a time packet, then patsPerSecond rounds of PAT, PMTs and payload;
// with programmes, each second an EIT present section of every service, whose event changes every other second;
// with pictures, the payload starts MPEG-2 pictures, a key frame every third.
Stream recording(int packetLength, int seconds, int patsPerSecond, const std::vector<PatEntry>& pat,
                 bool tdt = false, int startSecond = 0, bool programmes = false, bool pictures = false)
{
    Stream s(packetLength);
    for (int second = startSecond; second < startSecond + seconds; second++) {
        const DateTime t = addSeconds(broadcastStart, second);
        if (tdt)
            s.tdt(t);
        else
            s.tot(t);
        for (int k = 0; k < patsPerSecond; k++) {
            s.pat(0x7FE0, pat);
            for (const PatEntry& entry : pat) {
                if (entry.programNumber == 0)
                    continue;
                const int pcr = entry.pid + 0x10;
                s.pmt(entry.pid, entry.programNumber, pcr, {{0x02, pcr, streamIdentifier(0)}, {0x0F, pcr + 1, {}}});
                if (pictures)
                    picture(s, pcr, (second * patsPerSecond + k) % 3 == 0);
                else
                    s.payload(pcr);
            }
            s.null();
        }
        for (const PatEntry& entry : pat)
            if (programmes && entry.programNumber != 0)
                s.section(pid::eit, eitSection(entry.programNumber, 0x7FE0, 0x7FE0, 0,
                                               {0x1000 + second / 2, t, 60, "Programme", ""}));
    }
    return s;
}

Bytes firstPacket(const Stream& s)
{
    return Bytes(s.bytes().begin(), s.bytes().begin() + s.packetLength());
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

int pidOf(const uint8_t* p) { return (p[1] & 0x1F) << 8 | p[2]; }

// A tsgen sample of some seconds cut down to its tables, clock and a little payload, so that a second of
// broadcast takes some 20 KB: the packets of the PIDs below 0x0030 (PAT, NIT, SDT, EIT, TOT and TDT), of
// the PMTs and of the one-segment audio; the rest go whole, PID by PID, so that no counter skips.
Bytes tsgenSample(tsgen::Options options, int seconds)
{
    options.slots = seconds * tsgen::slotsPerSecond;
    const Bytes all = tsgen::generate(options);
    const auto kept = [](int pid) {
        return pid < 0x0030 || (pid >= 0x01F0 && pid <= 0x01F3) || pid == 0x1FC8 || pid == 0x0183;
    };
    Bytes out;
    const std::size_t length = static_cast<std::size_t>(options.packetLength);
    for (std::size_t at = 0; at + length <= all.size(); at += length)
        if (kept(pidOf(&all[at])))
            out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                       all.begin() + static_cast<std::ptrdiff_t>(at + length));
    return out;
}

// A sample as reception damages it: junk ahead (0x47 among it), runs of a PMT's packets lost, packets
// flagged with transport_error_indicator, scrambled audio, a sync byte hit mid-file and a cut-off end.
Bytes damaged(Bytes rec, int length)
{
    const std::size_t len = static_cast<std::size_t>(length);
    const std::size_t packets = rec.size() / len;
    Bytes out = {0x47, 0x00, 0x12, 0x47, 0x47, 0xFF, 0x00};
    for (std::size_t k = 0; k < packets; k++) {
        uint8_t* p = &rec[k * len];
        const int pid = pidOf(p);
        if (pid == 0x01F0 && k % 7 < 3 && k > packets / 3 && k < packets / 2)
            continue;
        if ((pid == pid::pat || pid == pid::eit) && k % 5 == 1)
            p[1] |= 0x80;
        if (pid == 0x0183 && k > packets / 2)
            p[3] |= 0x80;
        if (k == packets * 3 / 4)
            p[0] = 0x07;
        out.insert(out.end(), p, p + len);
    }
    out.insert(out.end(), rec.begin(), rec.begin() + 100);
    return out;
}

// An input of fuzz_tsinfo: the size of the pieces, the file's name, the recording.
Bytes tsinfoInput(int step, const std::string& name, const Bytes& rec)
{
    Bytes input = {static_cast<uint8_t>(step), static_cast<uint8_t>(step >> 8), static_cast<uint8_t>(name.size())};
    return concat(concat(input, text(name)), rec);
}

struct Seeds {
    std::string dir;
    int written = 0;
    bool ok = true;

    void put(const std::string& target, const std::string& name, const Bytes& bytes)
    {
        mkdir((dir + "/" + target).c_str(), 0777);
        ok = writeFile(dir + "/" + target + "/" + name, bytes) && ok;
        written++;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    Seeds seeds{argv[1]};
    mkdir(seeds.dir.c_str(), 0777);

    const Bytes plain = recording(packetSize, 3, 2, services).bytes();
    const Bytes parity = recording(parityPacketSize, 3, 2, services).bytes();
    const Bytes junk = {0x00, 0x47, 0x12, 0x47, 0x00, 0xFF};
    seeds.put("fuzz_slicer", "188", plain);
    seeds.put("fuzz_slicer", "204", parity);
    seeds.put("fuzz_slicer", "junk-ahead", concat(junk, plain));
    seeds.put("fuzz_slicer", "700-bytes-ahead", concat(Bytes(700, 0x00), plain));
    seeds.put("fuzz_slicer", "cut-off", Bytes(plain.begin(), plain.end() - 100));
    seeds.put("fuzz_slicer", "one-packet", Bytes(plain.begin(), plain.begin() + packetSize));
    seeds.put("fuzz_slicer", "mixed", concat(Bytes(plain.begin(), plain.begin() + 3 * packetSize), parity));
    // Tails of any bytes, as many receivers write them: some open with 0x47.
    Stream anyTails(parityPacketSize);
    seeds.put("fuzz_slicer", "204-random-tails", anyTails.randomTails(1).payload(0x0100, 400).bytes());
    // 'T' and a length: the rest repeated to that length, across the ends of the reader's blocks.
    const Bytes acrossBlocks = {'T', 0x00, 0x10, 0x05};   // 0x051000 bytes
    // Recordings of 85 and 68 packets, so that the 70 and 60 taken lie within them.
    const Bytes plainLonger = recording(packetSize, 5, 2, services).bytes();
    const Bytes parityLonger = recording(parityPacketSize, 4, 2, services).bytes();
    seeds.put("fuzz_slicer", "188-across-blocks",
              concat(acrossBlocks, Bytes(plainLonger.begin(), plainLonger.begin() + 70 * packetSize)));
    seeds.put("fuzz_slicer", "204-across-blocks",
              concat(acrossBlocks, Bytes(parityLonger.begin(), parityLonger.begin() + 60 * parityPacketSize)));
    seeds.put("fuzz_slicer", "seams-across-blocks", concat(acrossBlocks, concat(junk, plain)));

    Stream pat, pmt, tdt, tot, shortPmt;
    pat.pat(0x7FE0, services);
    pmt.pmt(hdService, 0x5C38, 0x0200, {{0x02, 0x0201, streamIdentifier(0)}, {0x0F, 0x0202, {}}, {0x06, 0x0203, {}}});
    shortPmt.pmt(hdService, 0x5C38, 0x0200, {});
    tdt.tdt(broadcastStart);
    tot.tot({2038, 4, 22, 23, 59, 59});
    seeds.put("fuzz_analysis", "pat", firstPacket(pat));
    seeds.put("fuzz_analysis", "pmt", firstPacket(pmt));
    seeds.put("fuzz_analysis", "pmt-without-streams", firstPacket(shortPmt));
    seeds.put("fuzz_analysis", "tdt", firstPacket(tdt));
    seeds.put("fuzz_analysis", "tot", firstPacket(tot));

    seeds.put("fuzz_commalist", "marks", text("10,,20,"));
    seeds.put("fuzz_commalist", "names", text(",one,two.ts,three.x.ts,,"));
    seeds.put("fuzz_commalist", "long-item", text(std::string(40, '7') + ",5"));

    // Command lines, one word a line, then a NUL and the recording.
    const Bytes timed = recording(packetSize, 8, 2, services).bytes();
    const Bytes changed = concat(timed, recording(packetSize, 6, 2, changedServices, true, 8).bytes());
    const Bytes tiledTimed = concat(acrossBlocks, Bytes(timed.begin(), timed.begin() + 60 * packetSize));
    const Bytes timedParity = recording(parityPacketSize, 6, 2, services).bytes();
    const Bytes programmes = recording(packetSize, 8, 2, services, false, 0, true).bytes();
    const Bytes pictures = recording(packetSize, 8, 2, services, false, 0, true, true).bytes();
    const Bytes picturesParity = recording(parityPacketSize, 6, 2, services, false, 0, false, true).bytes();
    // A name that fits 1023 characters until a cut puts its number in.
    std::string longName = "-m\n16\n-i\nin.ts\n-c\n1,1\n-o\n";
    for (int k = 0; k < 508; k++)
        longName += "./";
    longName += "name.ts";
    const struct {
        const char* name;
        const char* words;
        const Bytes& bytes;
    } runs[] = {
        {"drop-one-seg", "-m\n0\n-i\nin.ts\n-o\nout.ts", timed},
        {"second-hd", "-m2\n-s\n1\n-iin.ts\n-oout.ts", timed},
        {"split", "-m\n16\n-i\nin.ts\n-o\na.ts,b.ts\n-c\n2,3", timed},
        {"split-repeated-names", "-m\n16\n-i\nin.ts\n-o\nx.ts,x.ts,y.ts\n-c\n1,1,2\n-s\n1", timed},
        {"split-in-mode-0", "-m\n0\n-i\nin.ts\n-o\nrec\n-c\n1", changed},
        {"split-204", "-m\n16\n-i\nin.ts\n-o\nrec.ts\n-c\n2", timedParity},
        {"pat-change", "-m\n1\n-s\n20\n-i\nin.ts\n-o\nout.ts", changed},
        {"pat-change-followed", "-f\n-m\n0\n-s\n1\n-i\nin.ts\n-o\nout.ts", changed},
        {"followed-without-analysis", "-fm1\n-i\nin.ts\n-o\nout.ts", timed},
        {"pat-change-not-followed", "-F\n-m\n0\n-s\n1\n-i\nin.ts\n-o\nout.ts", changed},
        {"last-flag-counts-split", "-fF\n-m\n16\n-i\nin.ts\n-o\na.ts\n-c\n2,3", changed},
        {"followed-split", "-f\n-m\n16\n-i\nin.ts\n-o\na.ts\n-c\n2,3", changed},
        {"programmes", "-e\n-m\n1\n-s\n1\n-i\nin.ts\n-o\np.ts,p.ts,q.ts", programmes},
        {"programmes-mode-16-followed", "-fe\n-m\n16\n-i\nin.ts\n-o\np.ts", programmes},
        {"key-frames-split", "-k\n-m\n16\n-i\nin.ts\n-o\na.ts\n-c\n2,3", pictures},
        {"key-frames-programmes", "-ke\n-m\n1\n-s\n1\n-i\nin.ts\n-o\np.ts", pictures},
        {"key-frames-204", "-k\n-m\n0\n-i\nin.ts\n-o\nrec.ts\n-c\n1,1", picturesParity},
        {"key-frames-without-pictures", "-k\n-m\n16\n-i\nin.ts\n-o\na.ts\n-c\n2", timed},
        {"no-marks", "-m\n16\n-i\nin.ts\n-o\nout.ts", timed},
        {"onto-the-recording", "-m\n0\n-i\nin.ts\n-o\nin.ts", timed},
        {"refused-mode", "-m\n7\n-i\nin.ts\n-o\nout.ts", timed},
        {"unknown-option", "-m\n0\n-x\n-i\nin.ts\n-o\nout.ts", timed},
        {"input-is-a-directory", "-m\n0\n-i\n.\n-o\nout.ts", timed},
        {"numbered-name-too-long", longName.c_str(), timed},
        {"split-across-blocks", "-m\n16\n-i\nin.ts\n-o\nlong.ts\n-c\n1,1", tiledTimed},
        {"by-id", "-n\n0x5C39,23610\n-s\n1\n-i\nin.ts\n-o\nout.ts", programmes},
        {"by-id-followed-to-standard-output", "-n\n0x5C40\n-s\n1\n-i\n-\n-o\n-", changed},
        {"rewritten-mode-0", "-r\n-m\n0\n-s\n1\n-i\nin.ts\n-o\nout.ts", changed},
        {"rewritten-split-204", "-rm16\n-i\nin.ts\n-o\nrec.ts\n-c\n2", timedParity},
    };
    for (const auto& run : runs)
        seeds.put("fuzz_pidsift", run.name, concat(concat(text(run.words), {0x00}), run.bytes));

    // wakesched: the four arguments a line each, then a NUL and the store of scheduled events, one ahead
    // (in 2054) or one long past.
    const std::string scheduled = std::string(1, '\0') + "1700000000 other wake\n";
    const std::string past = std::string(1, '\0') + "700000000 other wake\n";
    const struct {
        const char* name;
        std::string input;
    } wakes[] = {
        {"schedule", "1\n1700000000.5\nme\nwake"},
        {"schedule-too-soon", "1\n12.5\nme\nwake"},
        {"schedule-beside-another", "1\n1700000100\nme\npoweron" + scheduled},
        {"cancel", "0\n1700000000\nother\nwake" + scheduled},
        {"cancel-nothing-scheduled", "0\n1700000000\nother\nwake"},
        {"cancel-past-dropped", "0\n700000000\nother\nwake" + past},
        {"other-mode", "2\n1e9\nme\nwake" + scheduled},
        {"empty-arguments", "1\n\n\n"},
        {"three-arguments", "1\n12.5\nme"},
        {"longest-arguments", "1\n" + std::string(63, '1') + "\n" + std::string(63, 'i') + "\n" + std::string(31, 't')},
    };
    for (const auto& wake : wakes)
        seeds.put("fuzz_wakesched", wake.name, text(wake.input));

    // tsinfo: tsgen samples with names, programme changes, a layout change, full tables, 204-byte packets,
    // damage; read whole and in pieces of several sizes.
    tsgen::Options withProgrammes;
    withProgrammes.programmes = {1, 1};
    tsgen::Options parityPackets;
    parityPackets.packetLength = parityPacketSize;
    tsgen::Options full;
    full.fullTables = true;
    tsgen::Options layout;
    layout.changeSlot = 15;
    const Bytes named = tsgenSample(withProgrammes, 3);
    const struct {
        const char* name;
        int step;
        const char* file;
        Bytes rec;
    } samples[] = {
        {"programmes", 4096, "rec.ts", named},
        {"programmes-in-bytes", 1, "rec.ts", Bytes(named.begin(), named.begin() + 40 * packetSize)},
        {"204", 1021, "rec.ts", tsgenSample(parityPackets, 3)},
        {"full-tables", 188 * 5 + 3, "rec.ts", tsgenSample(full, 2)},
        {"layout-change", 0xFFFF, "rec.ts", tsgenSample(layout, 3)},
        {"damaged", 700, "rec.ts", damaged(named, packetSize)},
        {"damaged-204", 0, "rec.ts", damaged(tsgenSample(parityPackets, 2), parityPacketSize)},
        {"odd-name", 0, "\x83\x65\x83\x8C\x83\x72\n\xFF.ts", tsgenSample(withProgrammes, 1)},
        {"no-packets", 3, "-", junk},
    };
    for (const auto& sample : samples)
        seeds.put("fuzz_tsinfo", sample.name, tsinfoInput(sample.step, sample.file, sample.rec));

    if (!seeds.ok) {
        std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
