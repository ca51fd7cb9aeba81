#include "hole.h"
#include "multiplex.h"
#include "run.h"
#include "tempdir.h"
#include "tool.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

using tsbuild::Stream;

// The first service's PMT with a programme descriptor chosen so that the middle bytes of its CRC_32
// spell pid, as any PMT's may: empty when no descriptor does.
tsbuild::Bytes pmtWhoseCrcSpells(int pid)
{
    for (int k = 0; k < 0x10000; k++) {
        const tsbuild::Bytes info = tsbuild::descriptor(0xC1, {static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)});
        tsbuild::Bytes section = tsbuild::pmtSection(0x5C38, 0x01FF, firstStreams, info);
        const size_t crc = section.size() - 4;
        if (((section[crc + 1] << 8 | section[crc + 2]) & 0x1FFF) == pid)
            return section;
    }
    return {};
}

// The distinct PIDs of a file of packetLength-byte packets.
std::set<int> pidsOf(const std::string& path, int packetLength = 188)
{
    const tsbuild::Bytes bytes = tsbuild::readFile(path);
    std::set<int> pids;
    for (size_t at = 0; at + packetLength <= bytes.size(); at += packetLength)
        pids.insert((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]);
    return pids;
}

class Pidsift : public testing::Test {
protected:
    TempDir dir;
    std::string in = dir.path("in.ts");

    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names = dir.files();
        names.erase(std::remove(names.begin(), names.end(), "in.ts"), names.end());
        return names;
    }
};

const std::set<int> tables = {0x0000, 0x0010, 0x0014};

TEST_F(Pidsift, KeepsTheServicesEachModeAsksFor)
{
    for (int length : {188, 204}) {
        ASSERT_TRUE(broadcast(12, length).write(in));
        const struct Case {
            const char* mode;
            std::set<int> kept;
        } cases[] = {
            {"0", {0x01F0, 0x01FF, 0x0111, 0x0112, 0x01F1, 0x01EF, 0x0121, 0x0122, 0x01F2, 0x01DF, 0x0131}},
            {"1", {0x01F0, 0x01FF, 0x0111, 0x0112}},
            {"2", {0x01F1, 0x01EF, 0x0121, 0x0122}},
            {"3", {0x01F2, 0x01DF, 0x0131}},
        };
        for (const Case& c : cases) {
            const std::string out = dir.path(std::string("mode") + c.mode + ".ts");
            ASSERT_EQ(runTool({"-m", c.mode, "-s", "1", "-i", in, "-o", out}), 0) << c.mode;
            std::set<int> expected = tables;
            expected.insert(c.kept.begin(), c.kept.end());
            EXPECT_EQ(pidsOf(out, length), expected) << "mode " << c.mode << ", " << length << "-byte packets";
        }
    }
}

// A short PMT's CRC_32 is no element: a stream whose PID its bytes happen to spell is not kept.
TEST_F(Pidsift, KeepsNoStreamThatAPmtsCrcSpells)
{
    const struct Case {
        const char* mode;
        int spelled;
    } cases[] = {
        {"1", 0x0121},   // the second service's video
        {"0", 0x1FCA},   // the one-segment video
    };
    for (const Case& c : cases) {
        const tsbuild::Bytes pmt = pmtWhoseCrcSpells(c.spelled);
        ASSERT_FALSE(pmt.empty()) << c.mode;
        ASSERT_TRUE(broadcast(2, 188, pmt).write(in));
        const std::string out = dir.path(std::string("mode") + c.mode + ".ts");
        ASSERT_EQ(runTool({"-m", c.mode, "-s", "1", "-i", in, "-o", out}), 0) << c.mode;
        const std::set<int> kept = pidsOf(out);
        EXPECT_EQ(kept.count(0x0111), 1u) << "mode " << c.mode;   // the PMT was walked
        EXPECT_EQ(kept.count(c.spelled), 0u) << "mode " << c.mode;
    }
}

// Two seconds of a multiplex: ten times a second the PAT with entries, each section on its PID, a packet
// of each carried PID and a null packet.
Stream multiplexOf(const std::vector<tsbuild::PatEntry>& entries, const std::vector<std::pair<int, tsbuild::Bytes>>& sections,
                   const std::vector<int>& carried)
{
    Stream s;
    for (int tenth = 0; tenth < 20; tenth++) {
        s.pat(0x7FE0, entries);
        for (const auto& [pid, section] : sections)
            s.section(pid, section);
        for (int pid : carried)
            s.payload(pid);
        s.null();
    }
    return s;
}

// A copy holds its services' streams and nothing else: no null packets, whatever a PMT or PAT says of
// the null PID, and no other service's stream that the bytes of a packet on a PMT PID spell, or that a
// packet flagged as damaged names. A damaged first PAT costs nothing, nor do PATs behind an adaptation field.
TEST_F(Pidsift, KeepsNothingButTheServicesStreams)
{
    using tsbuild::pmtSection;
    const tsbuild::Bytes first = pmtSection(0x5C38, 0x01FF, firstStreams);
    const tsbuild::Bytes nit = tsbuild::nitSection(0x7FE0, "network", 0x7FE0, {{0x5C38, 0x01, "", "one"}});
    const int nitSpells = pcrPidSpelledBy(nit);
    const std::vector<tsbuild::PatEntry> two = {{0, 0x0010}, {0x5C38, 0x01F0}, {0x5C39, 0x01F1}};
    const std::vector<int> carried = {0x01FF, 0x0111, 0x0112, 0x01EF, 0x0121, 0x0122};
    const std::set<int> firstKept = {0x01F0, 0x01FF, 0x0111, 0x0112};
    const tsbuild::Bytes second = pmtSection(0x5C39, 0x01EF, {{0x02, 0x0121, {}}, {0x0F, 0x0122, {}}});
    const Stream twoServices = multiplexOf(two, {{0x01F0, first}, {0x01F1, second}}, carried);
    // A first PAT whose damage turned the first service's PMT PID into 0x0108, and a first PMT packet whose
    // damage turned its video into the second service's.
    const Stream badPat = flagged(Stream().pat(0x7FE0, {{0, 0x0010}, {0x5C38, 0x0108}, {0x5C39, 0x01F1}}), 0, true);
    const Stream badPmt = flagged(Stream().section(0x01F0, pmtSection(0x5C38, 0x01FF, {{0x02, 0x0121, {}}})), 0x01F0, true);
    const struct Case {
        const char* name;
        Stream stream;
        std::vector<std::string> args;
        std::set<int> kept;
    } cases[] = {
        {"a data service without PCR, mode 0",
         multiplexOf({{0, 0x0010}, {0x5C38, 0x01F0}, {0xFFF0, 0x1CF0}},
                     {{0x01F0, first}, {0x1CF0, pmtSection(0xFFF0, 0x1FFF, {{0x0D, 0x1CF1, {}}})}}, {0x01FF, 0x0111, 0x1CF1}),
         {"-m", "0", "-s", "1"}, {0x01F0, 0x01FF, 0x0111, 0x1CF0, 0x1CF1}},
        {"a PAT that names the null PID, mode 16",
         multiplexOf({{0, 0x0010}, {0x5C38, 0x01F0}, {0x5C3F, 0x1FFF}}, {{0x01F0, first}}, {0x01FF, 0x0111}),
         {"-m", "16", "-s", "1", "-c", "100"}, {0x01F0, 0x01FF, 0x0111}},
        {"a PMT's second packet spells the second service's video, mode 1",
         multiplexOf(two, {{0x01F0, pmtWhoseSecondPacketSpells(0x0121)}, {0x01F1, pmtSection(0x5C39, 0x01EF, {{0x02, 0x0121, {}}, {0x0F, 0x0122, {}}})}},
                     carried),
         {"-m", "1", "-s", "1"}, firstKept},
        {"a NIT spells the second service's video, mode 1",
         multiplexOf(two, {{0x0010, nit}, {0x01F0, first}, {0x01F1, pmtSection(0x5C39, 0x01EF, {{0x02, nitSpells, {}}})}},
                     {0x01FF, 0x0111, 0x0112, 0x01EF, nitSpells}),
         {"-m", "1", "-s", "1"}, {0x0010, 0x01F0, 0x01FF, 0x0111, 0x0112}},
        {"a flagged first PAT names 0x0108 for the first service's PMT, mode 1",
         Stream(badPat).raw(twoServices.bytes()), {"-m", "1", "-s", "2"}, firstKept},
        {"a flagged first PMT packet names the second service's video, mode 1",
         Stream(badPmt).raw(twoServices.bytes()), {"-m", "1", "-s", "1"}, firstKept},
        {"PATs behind an adaptation field, mode 0", patsBehindAnAdaptationField(twoServices), {"-m", "0", "-s", "1"},
         {0x01F0, 0x01FF, 0x0111, 0x0112, 0x01F1, 0x01EF, 0x0121, 0x0122}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.stream.write(in)) << c.name;
        const std::string out = dir.path("out.ts");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-i", in, "-o", out});
        std::string errors;
        ASSERT_EQ(runTool(args, &errors), 0) << c.name;
        EXPECT_EQ(errors, "") << c.name;
        std::set<int> expected = c.kept;
        expected.insert(0x0000);
        EXPECT_EQ(pidsOf(out), expected) << c.name;
    }
}

TEST_F(Pidsift, ModeSixteenKeepsEverythingAndCuts)
{
    ASSERT_TRUE(broadcast(12).write(in));
    ASSERT_EQ(runTool({"-m", "16", "-s", "1", "-i", in, "-o", dir.path("x.ts") + "," + dir.path("x.ts") + "," +
                       dir.path("y.ts"), "-c", "3,3,3"}), 0);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"x.ts", "x2.ts", "y.ts", "y2.ts"}));
    EXPECT_EQ(pidsOf(dir.path("x.ts")).count(0x1FCA), 1u);   // the one-segment service too
    EXPECT_EQ(pidsOf(dir.path("x.ts")).count(0x1FFF), 0u);   // but no null packets

    // A mark list cuts in every mode.
    TempDir other;
    ASSERT_EQ(runTool({"-m", "0", "-s", "1", "-i", in, "-o", other.path("a.ts"), "-c", "6"}), 0);
    EXPECT_EQ(other.files(), (std::vector<std::string>{"a.ts", "a2.ts"}));
}

// Each status, and the one line on standard error that says why (none on success or for the usage
// text); a line ending in '*' is matched up to the star, the system's words for the error following.
TEST_F(Pidsift, ExitStatusesAndTheirLines)
{
    const std::string oneSeg = dir.path("oneseg.ts"), noHD = dir.path("nohd.ts"), noPat = dir.path("nopat.ts");
    const std::string empty = dir.path("empty.ts");
    ASSERT_TRUE(Stream().pat(1, {{0x5C3B, 0x1FC8}}).pmt(0x1FC8, 0x5C3B, 0x1FCF, {}).write(oneSeg));
    ASSERT_TRUE(Stream().pat(1, {{0, 0x0010}, {0x5C3B, 0x1FC8}}).write(noHD));
    const std::string text = dir.path("text.ts"), damagedPat = dir.path("damaged.ts");
    ASSERT_TRUE(Stream().payload(0x0111, 50).write(noPat));
    ASSERT_TRUE(Stream().write(empty));
    std::string words;
    for (int k = 0; k < 100; k++)
        words += "This is not a recording.\n";
    ASSERT_TRUE(tsbuild::writeFile(text, tsbuild::Bytes(words.begin(), words.end())));
    ASSERT_TRUE(flagged(broadcast(2), 0, false).write(damagedPat));
    ASSERT_TRUE(broadcast(2).write(in));
    const std::string out = dir.path("out.ts"), missing = dir.path("missing.ts"), longName(1100, 'n');
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool created;
        std::string line;
    } cases[] = {
        {"usage", {}, 0, false, ""},
        {"written to the end", {"-m", "1", "-s", "1", "-i", in, "-o", out}, 0, true, ""},
        {"written to the end, its streams learnt too late", {"-m", "1", "-s", "0", "-i", in, "-o", out}, 0, true,
         "pidsift: left out PIDs that the tables named after the analysed start: 0x0111, 0x0112, 0x01FF "
         "(give -s 2 to learn them before the copy; -f keeps them)"},
        {"no -s", {"-m", "1", "-i", in, "-o", out}, 0, true,
         "pidsift: left out PIDs that the tables named after the analysed start: 0x0111, 0x0112, 0x01FF "
         "(give -s 2 to learn them before the copy; -f keeps them)"},
        {"-s that is not a number", {"-m", "1", "-s", "abc", "-i", in, "-o", out}, 0, true,
         "pidsift: left out PIDs that the tables named after the analysed start: 0x0111, 0x0112, 0x01FF "
         "(give -s 2 to learn them before the copy; -f keeps them)"},
        {"refused mode after the PAT pass", {"-m", "5", "-i", in, "-o", out}, 0, false, ""},
        {"no PAT", {"-m", "0", "-i", noPat, "-o", out}, 4, false,
         "pidsift: " + noPat + ": no PAT packet: nothing written"},
        {"an empty recording", {"-m", "0", "-i", empty, "-o", out}, 4, false,
         "pidsift: " + empty + ": no PAT packet: nothing written"},
        {"text", {"-m", "1", "-i", text, "-o", out}, 4, false, "pidsift: " + text + ": no PAT packet: nothing written"},
        {"refused mode on an input without PAT", {"-m", "5", "-i", text, "-o", out}, 4, false,
         "pidsift: " + text + ": no PAT packet: nothing written"},
        {"every PAT packet flagged", {"-m", "0", "-i", damagedPat, "-o", out}, 4, false,
         "pidsift: " + damagedPat + ": no PAT packet that could be believed: nothing written"},
        {"input cannot be opened", {"-m", "0", "-i", missing, "-o", out}, 1, false,
         "pidsift: " + missing + ": No such file or directory"},
        {"refused mode on a missing input", {"-m", "5", "-i", missing, "-o", out}, 1, false,
         "pidsift: " + missing + ": No such file or directory"},
        {"input is a directory", {"-m", "0", "-i", dir.path(""), "-o", out}, 1, false,
         "pidsift: " + dir.path("") + ": Is a directory"},
        {"output cannot be created", {"-m", "0", "-i", in, "-o", dir.path("no/out.ts")}, 2, false,
         "pidsift: " + dir.path("no/out.ts") + ": No such file or directory"},
        {"output in a directory nobody may write", {"-m", "0", "-i", in, "-o", "/proc/pidsift.ts"}, 2, false,
         "pidsift: /proc/pidsift.ts: *"},
        {"output is the input", {"-m", "0", "-i", in, "-o", in}, 2, false,
         "pidsift: " + in + ": leads to the recording itself"},
        {"output name too long", {"-m", "0", "-i", in, "-o", longName}, 2, false,
         "pidsift: an output name, with its number, is longer than 1023 characters"},
        {"only a one-segment service in mode 0", {"-m", "0", "-i", oneSeg, "-o", out}, 3, false,
         "pidsift: no service left to keep once the one-segment service is dropped"},
        {"a full disk", {"-m", "0", "-i", in, "-o", "/dev/full"}, 3, false,
         "pidsift: /dev/full: No space left on device"},
        {"no HD service in mode 2", {"-m", "2", "-i", noHD, "-o", out}, 5, false,
         "pidsift: no high-definition service in the analysed part of the recording"},
        {"mode 16 without marks", {"-m", "16", "-i", in, "-o", out}, 6, false,
         "pidsift: mode 16 needs cut points (-c) or programmes (-e)"},
        {"mode 16 with only a zero mark", {"-m", "16", "-i", in, "-o", out, "-c", "0"}, 6, false,
         "pidsift: -c item \"0\" read as 0 s: no cut\npidsift: mode 16 needs cut points (-c) or programmes (-e)"},
    };
    for (const Case& c : cases) {
        unlink(out.c_str());
        std::string errors;
        EXPECT_EQ(runTool(c.args, &errors), c.status) << c.name;
        EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.created) << c.name;
        expectLine(errors, c.line, c.name);
    }
    EXPECT_EQ(tsbuild::readFile(in), broadcast(2).bytes());   // the recording is never touched
}

// A 204-byte recording whose tails hold any byte, 0x47 among them (the first and the last packet's too,
// which no sync byte follows): every piece is whole 204-byte packets, and the pieces hold every packet
// but the null ones, byte for byte.
TEST_F(Pidsift, KeepsA204ByteRecordingFramedAt204)
{
    tsbuild::Stream s(204);
    tsbuild::Bytes bytes = broadcast(s.randomTails(3), 12).bytes();
    bytes[188] = bytes[bytes.size() - 204 + 188] = 0x47;
    tsbuild::Bytes kept;
    int syncTails = 0;
    for (size_t at = 0; at < bytes.size(); at += 204) {
        syncTails += bytes[at + 188] == 0x47;
        if (((bytes[at + 1] & 0x1F) << 8 | bytes[at + 2]) != 0x1FFF)
            kept.insert(kept.end(), &bytes[at], &bytes[at] + 204);
    }
    ASSERT_GT(syncTails, 3);
    ASSERT_TRUE(tsbuild::writeFile(in, bytes));
    ASSERT_EQ(runTool({"-m", "16", "-s", "1", "-i", in, "-o", dir.path("piece.ts"), "-c", "3,3,3"}), 0);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"piece.ts", "piece2.ts", "piece3.ts", "piece4.ts"}));
    tsbuild::Bytes pieces;
    for (const std::string& name : outputs()) {
        const tsbuild::Bytes piece = tsbuild::readFile(dir.path(name));
        EXPECT_EQ(piece.size() % 204, 0u) << name;
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(pieces == kept) << pieces.size() << " bytes written of " << kept.size();
}

// A piece's number goes in the file's own name, whatever dots its folders have: the pieces land in
// the folder named.
TEST_F(Pidsift, NumbersPiecesInTheFilesOwnName)
{
    ASSERT_TRUE(broadcast(8).write(in));
    const std::string folder = dir.path("tv.rec");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct Case {
        std::string name;
        std::string folder;
    } cases[] = {
        {folder + "/cut", folder},
        {folder + "/../cut", dir.path("")},   // ../cut, from inside the folder
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(runTool({"-m", "16", "-s", "1", "-i", in, "-o", c.name, "-c", "3,3"}, &errors), 0) << c.name;
        expectLine(errors, "", c.name);
        for (const char* piece : {"cut", "cut2", "cut3"}) {
            const std::string path = c.folder + "/" + piece;
            EXPECT_FALSE(pidsOf(path).empty()) << path;
            unlink(path.c_str());
        }
    }
    EXPECT_EQ(outputs(), std::vector<std::string>{"tv.rec"});
    EXPECT_EQ(rmdir(folder.c_str()), 0);   // nothing else was written in it
}

// A -c item that is not the whole positive number its text shows says what it was read as, before the
// run; one that makes no cut says so too. The run goes on as without the line.
TEST_F(Pidsift, SaysHowEachOddCutItemWasRead)
{
    ASSERT_TRUE(broadcast(2).write(in));
    const std::string out = dir.path("out.ts");
    const std::string noCut = " s: no cut";
    const struct Case {
        const char* items;
        const char* mode;
        int status;
        std::string lines;
    } cases[] = {
        {"10", "0", 0, ""},
        {"1.5", "0", 0, "pidsift: -c item \"1.5\" read as 1 s"},
        {"1:00", "0", 0, "pidsift: -c item \"1:00\" read as 1 s"},
        {"10abc", "0", 0, "pidsift: -c item \"10abc\" read as 10 s"},
        {"99999999999", "0", 0, "pidsift: -c item \"99999999999\" read as 2147483647 s"},
        {"0", "0", 0, "pidsift: -c item \"0\" read as 0" + noCut},
        {"-3", "0", 0, "pidsift: -c item \"-3\" read as -3" + noCut},
        {"x", "0", 0, "pidsift: -c item \"x\" read as 0" + noCut},
        {"5,,x,7", "0", 0, "pidsift: -c item \"\" read as 0" + noCut + "\npidsift: -c item \"x\" read as 0" + noCut},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", "0", 0, "pidsift: -c item \"16\" read as 16" + noCut},
        {"x", "16", 6, "pidsift: -c item \"x\" read as 0" + noCut +
                           "\npidsift: mode 16 needs cut points (-c) or programmes (-e)"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(runTool({"-m", c.mode, "-s", "1", "-i", in, "-o", out, "-c", c.items}, &errors), c.status) << c.items;
        expectLine(errors, c.lines, c.items);
    }
    // A command line that is refused runs nothing, and says nothing of its items.
    std::string errors;
    EXPECT_EQ(runTool({"-e", "-m", "0", "-i", in, "-o", out, "-c", "1.5"}, &errors), 0);
    EXPECT_EQ(errors, "");
}

// A write that fails for want of room leaves the piece ending on its last whole packet, with 188-byte
// packets and with 204-byte ones after them, and the run ends as it always did.
TEST_F(Pidsift, AFullDiskLeavesWholePackets)
{
    ASSERT_TRUE(broadcast(2, 188).write(in));
    ASSERT_EQ(runTool({"-m", "0", "-s", "1", "-i", in, "-o", dir.path("short.ts")}), 0);
    const off_t shortBytes = static_cast<off_t>(tsbuild::readFile(dir.path("short.ts")).size());
    tsbuild::Bytes mixed = broadcast(2, 188).bytes();
    const tsbuild::Bytes longPackets = broadcast(3, 204).bytes();
    mixed.insert(mixed.end(), longPackets.begin(), longPackets.end());
    ASSERT_TRUE(tsbuild::writeFile(in, mixed));
    const std::string out = dir.path("out.ts");
    ASSERT_EQ(runTool({"-m", "0", "-s", "1", "-i", in, "-o", out}), 0);
    const tsbuild::Bytes whole = tsbuild::readFile(out);
    ASSERT_EQ(tsbuild::Bytes(whole.begin(), whole.begin() + shortBytes), tsbuild::readFile(dir.path("short.ts")));

    const struct Case {
        const char* name;
        off_t limit;   // the bytes the file system takes
        off_t kept;    // the whole packets among them
    } cases[] = {
        {"in a 188-byte packet", 188 * 40 + 100, 188 * 40},
        {"in a 204-byte packet right after 188-byte ones", shortBytes + 204 * 2 + 100, shortBytes + 204 * 2},
        {"in a 204-byte packet", shortBytes + 204 * 30 + 187, shortBytes + 204 * 30},
        {"at the end of one", shortBytes + 204 * 30, shortBytes + 204 * 30},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.limit, static_cast<off_t>(whole.size())) << c.name;
        std::string errors;
        EXPECT_EQ(runTool({"-m", "0", "-s", "1", "-i", in, "-o", out}, &errors, c.limit), 3) << c.name;
        expectLine(errors, "pidsift: " + out + ": *", c.name);
        EXPECT_EQ(tsbuild::readFile(out), tsbuild::Bytes(whole.begin(), whole.begin() + c.kept)) << c.name;
    }
}

TEST_F(Pidsift, FailureAtALaterCutKeepsTheFinishedPieces)
{
    ASSERT_TRUE(broadcast(12).write(in));
    std::string errors;
    EXPECT_EQ(runTool({"-m", "16", "-i", in, "-o", dir.path("a.ts") + "," + dir.path("no/b.ts"), "-c", "5"}, &errors), 2);
    EXPECT_EQ(outputs(), std::vector<std::string>{"a.ts"});
    EXPECT_FALSE(pidsOf(dir.path("a.ts")).empty());
    expectLine(errors, "pidsift: " + dir.path("no/b.ts") + ": No such file or directory", "a later piece");
    EXPECT_EQ(runTool({"-m", "16", "-i", in, "-o", dir.path("a.ts") + ",/dev/full", "-c", "5"}, &errors), 3);
    expectLine(errors, "pidsift: /dev/full: No space left on device", "a later piece on a full disk");
}

TEST_F(Pidsift, TinyInputsWriteNothing)
{
    for (const tsbuild::Bytes& bytes : {tsbuild::Bytes{}, tsbuild::Bytes{0x47}}) {
        ASSERT_TRUE(tsbuild::writeFile(in, bytes));
        EXPECT_EQ(runTool({"-m", "0", "-i", in, "-o", dir.path("out.ts")}), 4);
        EXPECT_TRUE(outputs().empty());
    }
}

// Gigabytes without a sync byte (a sparse file: holes read as zeros) are read through to the end: no PAT.
TEST_F(Pidsift, GigabytesWithoutASyncByteAreReadToTheEnd)
{
    const off_t size = (off_t{4} << 30) + (1 << 20);   // past 32-bit offsets
    const int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    const SkimmedHole hole(size);
    const std::vector<std::string> args = {"-m", "0", "-i", in, "-o", dir.path("out.ts")};
    std::vector<char*> argv = toolArgv(args);
    EXPECT_EQ(pidsift(static_cast<int>(argv.size() - 1), argv.data()), 4);
    EXPECT_TRUE(outputs().empty());
}

} // namespace
