/*
 * Runs the tool on a made-up multiplex and checks which services the PAT, SDT and EIT of its copy
 * still name. Builders pack sections into packets and write them as the input file; after a run,
 * sectionsOf puts the sections of one PID together again from the copy, and small readers take the
 * service ids out of them. Expected contents are worked out from the same lists that built the
 * input, so a change to those lists changes both sides, while the counts written as numbers, such
 * as 30 PATs in three seconds, must be changed by hand.
 */
#include "section.h"
#include "tempdir.h"
#include "tool.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tsbuild::Bytes;
using tsbuild::Stream;

// The multiplex: the network PID, two HD services sharing their video and PCR, a data-only service and
// a one-segment service.
constexpr int hd1 = 0x5C38, hd2 = 0x5C39, data = 0xFFF0, oneSeg = 0x5C3B, otherTs = 0x7FE1;
const std::vector<tsbuild::PatEntry> patEntries = {
    {0, 0x0010}, {hd1, 0x01F0}, {hd2, 0x01F1}, {data, 0x01F8}, {oneSeg, 0x1FC8}};
const std::vector<tsbuild::Service> services = {
    {hd1, 0x01, "TEVRA", "Sogo 1"}, {hd2, 0x01, "TEVRA", "Sogo 2"},
    {data, 0xC0, "TEVRA", "Data"}, {oneSeg, 0xC0, "TEVRA", "One"}};

// Sections packed one after another into packets of pid, as a multiplexer fills them: a packet holds the
// end of one section and the start of the next, and the last packet ends in stuffing.
void packSections(Stream& s, int pid, const std::vector<Bytes>& sections)
{
    Bytes stream;
    std::vector<size_t> starts;
    for (const Bytes& section : sections) {
        // Where the section begins in the joined bytes; the pointer_field of a packet is worked
        // out from it.
        starts.push_back(stream.size());
        stream.insert(stream.end(), section.begin(), section.end());
    }
    size_t at = 0, next = 0;
    // Example with sections of 200 and 50 bytes, starting at 0 and 200. The first packet has
    // pointer_field 0 and takes 183 bytes. At 183 the next start is 200, so the second packet gets
    // pointer_field 17, the remaining 67 bytes and 116 of stuffing. A packet in which no section
    // starts has no pointer_field and so has room for 184 bytes.
    while (at < stream.size()) {
        uint8_t p[188];
        // A start equal to at is not passed over: that section opens this very packet, with
        // pointer_field 0.
        while (next < starts.size() && starts[next] < at)
            next++;
        const bool unitStart = next < starts.size() && starts[next] < at + 183;
        int room = unitStart ? 183 : 184;
        tsbuild::putHeader(p, pid, unitStart, 1, s.continuity().next(pid));
        int k = 4;
        if (unitStart)
            p[k++] = static_cast<uint8_t>(starts[next] - at);
        while (room-- > 0)
            p[k++] = at < stream.size() ? stream[at++] : 0xFF;
        s.packet(p);
    }
}

Bytes eit(int tableId, int serviceId, int transportStreamId, const tsbuild::Event& event)
{
    Bytes section = tsbuild::eitSection(serviceId, transportStreamId, 1, 0, event);
    section[0] = static_cast<uint8_t>(tableId);
    // The CRC_32 covers the table_id changed above, so it is computed again over all but the last
    // four bytes and stored there, highest byte first.
    const uint32_t crc = tsbuild::crc32(section.data(), static_cast<int>(section.size()) - 4);
    for (int k = 0; k < 4; k++)
        section[section.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return section;
}

Bytes broken(Bytes section)
{
    // Changes one byte of the CRC_32 and leaves the section_length alone, so a reader still finds
    // where the section ends and the next begins.
    section[section.size() - 1] ^= 0x5A;
    return section;
}

// The EIT of a second: each service's present event, one long enough to span packets, another transport
// stream's, and two sections whose CRC_32 is wrong (one of the first HD service's, one of the
// one-segment service's).
std::vector<Bytes> eitSections()
{
    const tsbuild::Event event{0x2001, {2026, 12, 16, 21, 0, 0}, 3600, "News", "Today"};
    tsbuild::Event longEvent = event;
    longEvent.extended = std::string(400, 'a');
    // Four sections carry hd1's id: a good one, one of another transport stream under table_id
    // 0x4F, a broken one and a long one. The 400 letters make the long event's section larger than
    // a packet's payload. The order counts, as the copy is compared section by section.
    return {eit(0x4E, hd1, 0x7FE0, event),          eit(0x4E, hd2, 0x7FE0, longEvent),
            eit(0x4F, hd1, otherTs, event),         eit(0x4E, data, 0x7FE0, event),
            eit(0x50, oneSeg, 0x7FE0, event),       broken(eit(0x4E, hd1, 0x7FE0, event)),
            broken(eit(0x4E, oneSeg, 0x7FE0, event)), eit(0x4E, hd1, 0x7FE0, longEvent)};
}

std::vector<Bytes> sdtSections()
{
    // An SDT of another transport stream, which nevertheless names hd1: a filter that went by
    // service id alone would keep it. The new table_id again calls for a new CRC_32.
    Bytes other = tsbuild::sdtSection(otherTs, 1, {services[0]});
    other[0] = 0x46;
    const uint32_t crc = tsbuild::crc32(other.data(), static_cast<int>(other.size()) - 4);
    for (int k = 0; k < 4; k++)
        other[other.size() - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return {tsbuild::sdtSection(0x7FE0, 1, services), other};
}

Stream multiplex(int seconds, int packetLength = 188)
{
    Stream s(packetLength);
    // A second is ten rounds, so it holds ten PATs, one set of SDT sections after the fourth
    // round's packets, one set of EIT sections after the sixth's, and a TDT at its end. The
    // expected counts in the tests follow from this.
    for (int second = 0; second < seconds; second++) {
        for (int tenth = 0; tenth < 10; tenth++) {
            s.pat(0x7FE0, patEntries);
            s.pmt(0x01F0, hd1, 0x01FF, {{0x02, 0x0111, {}}, {0x0F, 0x0112, {}}});
            s.pmt(0x01F1, hd2, 0x01FF, {{0x02, 0x0111, {}}, {0x0F, 0x0122, {}}});
            s.pmt(0x01F8, data, 0x1FFF, {{0x0D, 0x0138, {}}});
            s.pmt(0x1FC8, oneSeg, 0x1FCF, {{0x1B, 0x1FCA, {}}});
            s.payload(0x0111, 3).payload(0x0112).payload(0x0122).payload(0x01FF).payload(0x0138);
            s.payload(0x1FCA).payload(0x1FCF).payload(0x0010);
            if (tenth == 3)
                packSections(s, tsbuild::pid::sdt, sdtSections());
            if (tenth == 5)
                packSections(s, tsbuild::pid::eit, eitSections());
        }
        s.tdt(tsbuild::addSeconds({2026, 12, 16, 21, 0, 0}, second));
    }
    return s;
}

// The sections of one PID of a file, whole, as a receiver reads them, their CRC_32 right or not; and
// whether the PID's continuity counter ever broke.
struct PidSections {
    std::vector<Bytes> sections;
    bool counterBroke = false;
};

PidSections sectionsOf(const Bytes& file, int pid, size_t packetLength = 188)
{
    // One section is open at a time and may run over several packets; wanted is its full length,
    // known once three bytes are in: the 3 header bytes plus the 12-bit section_length.
    PidSections found;
    Bytes section;
    size_t wanted = 0;
    int counter = -1;
    const auto take = [&](const uint8_t* at, const uint8_t* end) {
        while (at < end) {
            // At a place where a section would start, 0xFF is stuffing and the rest of the packet
            // is empty. Inside a section it is an ordinary byte.
            if (section.empty() && *at == 0xFF)
                return;
            section.push_back(*at++);
            if (section.size() == 3)
                wanted = 3 + ((section[1] & 0x0F) << 8 | section[2]);
            if (section.size() >= 3 && section.size() == wanted) {
                found.sections.push_back(section);
                section.clear();
            }
        }
    };
    for (size_t at = 0; at + packetLength <= file.size(); at += packetLength) {
        const uint8_t* p = &file[at];
        if (packetPid(p) != pid)
            continue;
        // The first packet has nothing to be compared with, hence the -1. The mask lets 15 be
        // followed by 0.
        if (counter >= 0 && continuityCounter(p) != ((counter + 1) & 0x0F))
            found.counterBroke = true;
        counter = continuityCounter(p);
        // Takes the payload to begin right after the 4-byte header, so the packets of the PIDs
        // read here must have no adaptation field.
        const uint8_t* payload = p + 4;
        if (payloadUnitStartIndicator(p)) {
            // The bytes between the pointer_field and the first new section finish the open one.
            // What is still incomplete then is dropped, so that a lost packet cannot join two
            // sections. Reading ends at 188 even in a 204-byte packet, whose tail holds no
            // payload.
            const uint8_t* first = payload + 1 + payload[0];
            take(payload + 1, first);
            section.clear();
            take(first, p + 188);
        } else if (!section.empty()) {
            take(payload, p + 188);
        }
    }
    return found;
}

// The service_ids of a PAT section, the network PID's entry as 0, in their order.
std::vector<int> patServices(const Bytes& section)
{
    std::vector<int> ids;
    forEachPatEntry(section.data(), static_cast<int>(section.size()), [&ids](int number, int) { ids.push_back(number); });
    return ids;
}

std::vector<int> sdtServices(const Bytes& section)
{
    std::vector<int> ids;
    // The service loop starts at byte 11 and stops before the 4 bytes of CRC_32. An entry is 5
    // bytes and its descriptors, whose length is the low 12 bits of the entry's bytes 3 and 4:
    // with 20 bytes of descriptors, the next entry is 25 further on.
    for (size_t at = 11; at + 5 <= section.size() - 4; at += 5 + (word(&section[at + 3]) & 0x0FFF))
        ids.push_back(word(&section[at]));
    return ids;
}

// Run over a section together with its own CRC_32, the computation gives 0 when the two agree.
bool sound(const Bytes& section) { return crc32(section.data(), static_cast<int>(section.size())) == 0; }

// The programme ids ffprobe lists in a file; empty when ffprobe is not installed.
std::string probedPrograms(const std::string& path)
{
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        return "";
    const std::string command = "ffprobe -v quiet -show_entries program=program_id -of csv=p=0 '" + path + "'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Puts the ids on one line: commas go, a line break becomes a space, and one at the start
        // or after another space is dropped. "23608", a line break and "23611" give "23608 23611".
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            if (c != ',' && (c != '\n' || (!text.empty() && text.back() != ' ')))
                text.push_back(c == '\n' ? ' ' : static_cast<char>(c));
        pclose(pipe);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class Tables : public testing::Test {
protected:
    TempDir dir;
    std::string in = dir.path("in.ts");
};

TEST_F(Tables, RewritesThePatSdtAndEitToTheKeptServices)
{
    const Stream input = multiplex(3);
    ASSERT_TRUE(input.write(in));
    const std::vector<Bytes> inputEit = eitSections();
    // The ids in the expected PAT keep the input's order, not the option's: -n "23611,0x5c38"
    // still gives hd1 (23608) before oneSeg (23611).
    const struct Case {
        std::vector<std::string> options;
        std::vector<int> pat;   // the services of the PAT, the network entry last
        std::string probed;     // what ffprobe lists
    } cases[] = {
        {{"-n", "0x5C39"}, {hd2, 0}, "23609"},
        {{"-n", "23611,0x5c38"}, {hd1, oneSeg, 0}, "23608 23611"},
        {{"-m", "1", "-r"}, {hd1, 0}, "23608"},
        {{"-m", "3", "-r"}, {data, 0}, "65520"},
        {{"-m", "0", "-r"}, {hd1, hd2, data, 0}, "23608 23609 65520"},
        {{"-m", "16", "-r", "-c", "60"}, {hd1, hd2, data, oneSeg, 0}, "23608 23609 65520 23611"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& word : c.options)
            what += word + " ";
        const std::string out = dir.path("out.ts");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-s", "1", "-i", in, "-o", out});
        ASSERT_EQ(runTool(args), 0) << what;
        const Bytes copy = tsbuild::readFile(out);
        const std::set<int> kept(c.pat.begin(), c.pat.end());

        const PidSections pat = sectionsOf(copy, patPid);
        EXPECT_FALSE(pat.counterBroke) << what;
        EXPECT_EQ(pat.sections.size(), 30u) << what << ": one PAT for each";
        for (const Bytes& section : pat.sections) {
            EXPECT_TRUE(sound(section)) << what;
            EXPECT_EQ(patServices(section), c.pat) << what;
            EXPECT_EQ(word(&section[3]), 0x7FE0) << what;
        }

        const PidSections sdt = sectionsOf(copy, sdtPid);
        EXPECT_FALSE(sdt.counterBroke) << what;
        // One for each of the three seconds; the other transport stream's SDT, sent along with it,
        // has to be gone.
        ASSERT_EQ(sdt.sections.size(), 3u) << what << ": the SDT actual alone";
        for (const Bytes& section : sdt.sections) {
            EXPECT_EQ(section[0], sdtActualTableId) << what;
            EXPECT_TRUE(sound(section)) << what;
            std::vector<int> expected;
            for (const tsbuild::Service& service : services)
                if (kept.count(service.serviceId))
                    expected.push_back(service.serviceId);
            EXPECT_EQ(sdtServices(section), expected) << what;
        }

        // Each kept service's EIT sections pass as they were, in their order, the broken ones too.
        std::vector<Bytes> expectedEit;
        // For hd2 this gives one section a second, for hd1 three: the good one, the broken one and
        // the long one. The section under 0x4F is left out although its service_id is hd1's.
        for (int second = 0; second < 3; second++)
            for (const Bytes& section : inputEit)
                if (section[0] != 0x4F && kept.count(word(&section[3])))
                    expectedEit.push_back(section);
        const PidSections eitCopy = sectionsOf(copy, eitPid);
        EXPECT_FALSE(eitCopy.counterBroke) << what;
        EXPECT_EQ(eitCopy.sections, expectedEit) << what;

        const std::string probed = probedPrograms(out);
        if (!probed.empty()) {
            EXPECT_EQ(probed, c.probed) << what;
        }
        // Clears away whatever the run wrote, so that the next case cannot be judged by an older
        // copy.
        for (const std::string& name : dir.files())
            if (name != "in.ts")
                unlink(dir.path(name).c_str());
    }
}

// Packets made anew keep the copy's length: 204 bytes, the input packet's tail with them.
TEST_F(Tables, RewritesA204ByteRecordingIn204BytePackets)
{
    ASSERT_TRUE(multiplex(2, 204).write(in));
    const std::string out = dir.path("out.ts");
    ASSERT_EQ(runTool({"-n", "0x5C39", "-s", "1", "-i", in, "-o", out}), 0);
    const Bytes copy = tsbuild::readFile(out);
    ASSERT_EQ(copy.size() % 204, 0u);
    for (size_t at = 0; at < copy.size(); at += 204)
        ASSERT_EQ(copy[at], 0x47) << at;
    const PidSections pat = sectionsOf(copy, patPid, 204);
    ASSERT_EQ(pat.sections.size(), 20u);
    EXPECT_FALSE(pat.counterBroke);
    EXPECT_EQ(patServices(pat.sections.back()), (std::vector<int>{hd2, 0}));
    EXPECT_EQ(sectionsOf(copy, eitPid, 204).sections.size(), 2u);   // its one section, spanning packets, each second
    const std::string probed = probedPrograms(out);
    if (!probed.empty()) {
        EXPECT_EQ(probed, "23609");
    }
}

TEST_F(Tables, WithoutRewritingTheTablesPassAsTheyCame)
{
    ASSERT_TRUE(multiplex(2).write(in));
    const std::string out = dir.path("out.ts");
    ASSERT_EQ(runTool({"-m", "1", "-s", "1", "-i", in, "-o", out}), 0);
    // The input's own sections are the measure here, so the other transport stream's tables and
    // the sections with a wrong CRC_32 have to come through too.
    const Bytes input = tsbuild::readFile(in), copy = tsbuild::readFile(out);
    for (int pid : {patPid, sdtPid, eitPid})
        EXPECT_EQ(sectionsOf(copy, pid).sections, sectionsOf(input, pid).sections) << pid;
}

// A listed service that the analysed start has not is followed from the PAT that names it.
TEST_F(Tables, FollowsAListedServiceThatStartsLater)
{
    Stream s;
    for (int tenth = 0; tenth < 30; tenth++) {
        // The second service enters the PAT at the 21st of 30 rounds, but its video on 0x0121 is
        // sent from the first. A copy that follows the service has the 10 video packets from that
        // PAT on, and one that took the PID from the start would have 30.
        std::vector<tsbuild::PatEntry> entries = {{0, 0x0010}, {hd1, 0x01F0}};
        if (tenth >= 20)
            entries.push_back({hd2, 0x01F1});
        s.pat(0x7FE0, entries);
        s.pmt(0x01F0, hd1, 0x01FF, {{0x02, 0x0111, {}}});
        if (tenth >= 20)
            s.pmt(0x01F1, hd2, 0x01EF, {{0x02, 0x0121, {}}});
        s.payload(0x0111).payload(0x0121);
    }
    ASSERT_TRUE(s.write(in));
    const struct Case {
        const char* follow;
        std::vector<int> lastPat;
        int hd2VideoPackets;
    } cases[] = {{nullptr, {hd1, hd2, 0}, 10}, {"-F", {hd1, 0}, 0}};
    for (const Case& c : cases) {
        const std::string out = dir.path("out.ts");
        std::vector<std::string> args = {"-n", "0x5C38,0x5C39", "-s", "1", "-i", in, "-o", out};
        if (c.follow)
            args.insert(args.begin(), c.follow);
        std::string errors;
        ASSERT_EQ(runTool(args, &errors), 0) << errors;
        const Bytes copy = tsbuild::readFile(out);
        const PidSections pat = sectionsOf(copy, patPid);
        ASSERT_EQ(pat.sections.size(), 30u);
        // Both ids were asked for, but the rewritten PAT names a service from the time the input's
        // PAT does.
        EXPECT_EQ(patServices(pat.sections.front()), (std::vector<int>{hd1, 0}));
        EXPECT_EQ(patServices(pat.sections.back()), c.lastPat);
        int video = 0;
        for (size_t at = 0; at < copy.size(); at += 188)
            video += packetPid(&copy[at]) == 0x0121;
        EXPECT_EQ(video, c.hd2VideoPackets) << (c.follow ? c.follow : "by default");
    }
}

// A damaged PAT packet gives the latest rewritten PAT again, one for one, the counter unbroken.
TEST_F(Tables, ADamagedPatGivesTheLatestAgain)
{
    Stream s = multiplex(1);
    Bytes bytes = s.bytes();
    int pats = 0;
    // Picks the fourth PAT packet. The section starts at byte 5, after the header and a
    // pointer_field of 0, and its entries at byte 13, 4 bytes each; byte 20 is thus the last of
    // the second entry, the low byte of hd1's PMT PID.
    for (size_t at = 0; at < bytes.size(); at += 188)
        if (packetPid(&bytes[at]) == patPid && ++pats == 4)
            bytes[at + 20] ^= 0xFF;   // inside an entry: the CRC_32 no longer holds
    ASSERT_TRUE(tsbuild::writeFile(in, bytes));
    const std::string out = dir.path("out.ts");
    ASSERT_EQ(runTool({"-n", "0x5C38", "-i", in, "-o", out}), 0);
    const PidSections pat = sectionsOf(tsbuild::readFile(out), patPid);
    EXPECT_FALSE(pat.counterBroke);
    ASSERT_EQ(pat.sections.size(), 10u);
    for (const Bytes& section : pat.sections)
        EXPECT_EQ(section, pat.sections.front());
}

TEST_F(Tables, RefusalsAndLines)
{
    ASSERT_TRUE(multiplex(2).write(in));
    const std::string out = dir.path("out.ts");
    const struct Case {
        std::vector<std::string> options;
        int status;
        std::string line;
        // Whether an output file is there afterwards: a refused run must leave none, while a run
        // that merely remarks on its choice still writes the copy.
        bool written;
    } cases[] = {
        {{"-n", "1024,0x0401"}, 5, "pidsift: no service 1024 (0x0400) or 1025 (0x0401) in the analysed part of the recording", false},
        {{"-n", "0x5C38", "-m", "1"}, 2, "pidsift: -n chooses the services by id: it takes no -m", false},
        {{"-n", "0x"}, 2, "pidsift: -n takes service ids, decimal or hex after 0x (1 to 65535), at most 63", false},
        {{"-n", "0"}, 2, "pidsift: -n takes service ids, decimal or hex after 0x (1 to 65535), at most 63", false},
        {{"-m", "3"}, 0, "pidsift: service 65520 (0xFFF0) with PMT PID 0x01F8 has no video; -n chooses a service by its id", true},
        {{"-m", "2"}, 0, "", true},
        {{"-n", "65520"}, 0, "", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-s", "1", "-i", in, "-o", out});
        std::string errors;
        EXPECT_EQ(runTool(args, &errors), c.status) << c.options[1];
        expectLine(errors, c.line, c.options[1]);
        EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.written) << c.options[1];
        // Without this, the file of one case would count as written by the next. For a refused run
        // there is nothing to remove and the failure is ignored.
        unlink(out.c_str());
    }
}

// Standard output takes the copy that a file would, and nothing else.
TEST_F(Tables, StandardOutput)
{
    // Twenty seconds make the copy larger than the 64 KiB a Linux pipe holds by default, so in the
    // second case the tool is still writing when the reader stops after about ten packets.
    ASSERT_TRUE(multiplex(20).write(in));
    const std::string file = dir.path("file.ts");
    ASSERT_EQ(runTool({"-n", "0x5C39", "-s", "1", "-i", in, "-o", file}), 0);

    const struct Case {
        size_t readBytes;   // then the reader stops; 0: it reads to the end
        int status;
        std::string line;
    } cases[] = {{0, 0, ""}, {188 * 10, 3, "pidsift: standard output: Broken pipe"}};
    for (const Case& c : cases) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // The tool must hold no read end of its own, or its writes would never find the reader gone.
        fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
        fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
        FILE* errors = std::tmpfile();
        ToolRun run({"-n", "0x5C39", "-s", "1", "-i", in, "-o", "-"});
        run.output = pipeEnds[1];
        run.errors = fileno(errors);
        const pid_t child = startTool(run);
        // As long as this process held a write end, read would wait for more after the tool had
        // ended, and the loop below would not finish.
        close(pipeEnds[1]);
        Bytes got;
        uint8_t buffer[4096];
        ssize_t n;
        while ((c.readBytes == 0 || got.size() < c.readBytes) && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            got.insert(got.end(), buffer, buffer + n);
        // Comes before the wait: with the pipe full and its read end open, the tool would stay
        // blocked in a write and waitTool would not return. Once it is closed, the write fails
        // with EPIPE.
        close(pipeEnds[0]);
        EXPECT_EQ(waitTool(child), c.status) << c.readBytes << ": an exit, not a signal";
        expectLine(textOf(errors), c.line, "standard output");
        if (c.readBytes == 0) {
            EXPECT_EQ(got, tsbuild::readFile(file));
        }
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"file.ts", "in.ts"})) << "no file named -";

    for (const char* cuts : {"-c", "-e"}) {
        std::vector<std::string> args = {"-m", "1", cuts, "-i", in, "-o", "-"};
        // The option -c takes a value and -e does not; position 3 is right behind "-m", "1", "-c".
        if (std::string(cuts) == "-c")
            args.insert(args.begin() + 3, "10");
        std::string errors;
        EXPECT_EQ(runTool(args, &errors), 2) << cuts;
        expectLine(errors, "pidsift: standard output (-o -) takes one whole copy: no -c or -e", cuts);
    }
}

} // namespace
