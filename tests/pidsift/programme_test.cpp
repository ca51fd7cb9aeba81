// Cutting at the programmes (-e): a piece ends where the EIT present/following names a new present
// event of the watched service, at the next PAT packet, and the copy is otherwise as without -e.
#include "layout.h"
#include "tempdir.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tsbuild::Bytes;

// The packets that open each piece: the first, then the first PAT packet after each present section of
// serviceId that names another event than the one before it.
std::vector<size_t> programmeCuts(const Layout& l, int serviceId)
{
    const Bytes& in = l.stream.bytes();
    const size_t length = static_cast<size_t>(l.stream.packetLength());
    std::vector<size_t> cuts = {0};
    int last = -1;
    bool due = false;
    for (size_t i = 0; i * length < in.size(); i++) {
        const int pid = (in[i * length + 1] & 0x1F) << 8 | in[i * length + 2];
        if (pid == 0 && due) {
            cuts.push_back(i);
            due = false;
        }
        for (const Present& p : l.presents)
            if (p.end == i && p.serviceId == serviceId) {
                due |= last >= 0 && p.eventId != last;
                last = p.eventId;
            }
    }
    return cuts;
}

const EitPlan::Service firstService = {0x5C38, {{0, 0x1000}, {2, 0x1001}, {4, 0x1002}}};
const EitPlan::Service secondService = {0x5C39, {{0, 0x2000}, {3, 0x2001}}};

// A present or following section of the first service's that names event.
Bytes eitOfFirst(int sectionNumber, int event)
{
    return tsbuild::eitSection(0x5C38, 0x7FE0, 0x7FE0, sectionNumber, {event, {2026, 12, 16, 21, 0, 0}, 60, "Decoy", ""});
}

EitPlan decoys()
{
    Bytes badCrc = eitOfFirst(0, 0x3001);
    badCrc.back() ^= 1;
    Bytes notCurrent = eitOfFirst(0, 0x3002);
    notCurrent[5] &= 0xFE;
    Bytes schedule = eitOfFirst(0, 0x3003);
    schedule[0] = 0x50;
    // A present section without an event: the header, the EIT's own fields, the CRC_32.
    Bytes empty = eitOfFirst(0, 0x3004);
    empty.resize(14);
    empty[1] = static_cast<uint8_t>(0xF0), empty[2] = static_cast<uint8_t>(14 + 4 - 3);
    empty.resize(18);
    EitPlan plan;
    plan.services = {{0x5C38, {{0, 0x1000}}}, secondService};
    plan.extras = {{0x0012, badCrc},
                   {0x0012, resealed(notCurrent)},
                   {0x0012, eitOfFirst(1, 0x3005)},
                   {0x0012, resealed(empty)},
                   {0x0012, resealed(schedule)},
                   {0x0026, eitOfFirst(0, 0x3006)}};
    plan.extrasFrom = 2;
    return plan;
}

LayoutChange unchanged()
{
    LayoutChange c;
    c.atSecond = -1;
    return c;
}

EitPlan planOf(std::vector<EitPlan::Service> services)
{
    EitPlan plan;
    plan.services = std::move(services);
    return plan;
}

struct Case {
    const char* name;
    std::vector<std::string> args;   // besides -i and -o
    EitPlan plan;
    int watched;                     // the service whose programmes cut
    std::set<int> kept;
    std::string names = "p.ts";      // the -o list, in the test's directory
    std::vector<std::string> files;  // what it makes, in the order of the pieces
    int packetLength = 188;
    LayoutChange change = unchanged();
    std::vector<Naming> named = {};
    Keeping keeping = Keeping::learned;
};

const std::set<int> mode0Kept = {0x01F0, 0x01FF, 0x0111, 0x0112, 0x01F1, 0x01EF, 0x0121, 0x0122, 0x01F2, 0x01DF, 0x0131};
const std::set<int> mode1Kept = {0x01F0, 0x01FF, 0x0111, 0x0112};

std::vector<Case> cases()
{
    const EitPlan both = planOf({firstService, secondService});
    EitPlan spanning = both;
    spanning.textBytes = 200;
    std::set<int> mode16Kept = mode0Kept;
    mode16Kept.insert({0x1FC8, 0x1FCF, 0x1FCA});
    LayoutChange addedAudio;
    addedAudio.first = firstStreams;
    addedAudio.first.push_back({0x0F, 0x0113, {}});
    const std::vector<std::string> three = {"p.ts", "p2.ts", "p3.ts"};
    return {
        {"mode 1: the first service", {"-m", "1", "-s", "1"}, both, 0x5C38, mode1Kept, "p.ts", three},
        {"mode 0: the first service", {"-m", "0", "-s", "1"}, both, 0x5C38, mode0Kept, "p.ts", three},
        {"mode 2: the second service", {"-m", "2", "-s", "1"}, both, 0x5C39, {0x01F1, 0x01EF, 0x0121, 0x0122},
         "p.ts", {"p.ts", "p2.ts"}},
        {"mode 16 without -c", {"-m", "16", "-s", "1"}, both, 0x5C38, mode16Kept, "p.ts", three},
        {"decoys and another service's changes", {"-m", "1", "-s", "1"}, decoys(), 0x5C38, mode1Kept, "p.ts", {"p.ts"}},
        {"sections over two packets", {"-m", "1", "-s", "1"}, spanning, 0x5C38, mode1Kept, "p.ts", three},
        {"204-byte packets", {"-m", "1", "-s", "1"}, both, 0x5C38, mode1Kept, "p.ts", three, 204},
        {"names from a list with repeats", {"-m", "1", "-s", "1"}, planOf({{0x5C38, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}}}),
         0x5C38, mode1Kept, "x.ts,x.ts,y.ts", {"x.ts", "x2.ts", "y.ts", "y2.ts", "y3.ts"}},
        {"no EIT", {"-m", "1", "-s", "1"}, EitPlan(), 0x5C38, mode1Kept, "p.ts", {"p.ts"}},
        {"with -f", {"-f", "-m", "1", "-s", "1"}, both, 0x5C38, mode1Kept, "p.ts", three, 188, addedAudio,
         {{0x0113, 0x01F0}}, Keeping::all},
        {"an added audio stream kept by default", {"-m", "1", "-s", "1"}, both, 0x5C38, mode1Kept, "p.ts", three, 188,
         addedAudio, {{0x0113, 0x01F0}}},
    };
}

TEST(Programmes, CutWhereTheWatchedServicesPresentEventChanges)
{
    for (const Case& c : cases()) {
        const Layout l = layout(6, c.change, c.packetLength, c.plan);
        TempDir dir;
        const std::string in = dir.path("in.ts");
        ASSERT_TRUE(l.stream.write(in)) << c.name;
        std::string names;
        for (size_t start = 0; start != std::string::npos;) {
            const size_t comma = c.names.find(',', start);
            names += (names.empty() ? "" : ",") + dir.path(c.names.substr(start, comma - start));
            start = comma == std::string::npos ? comma : comma + 1;
        }
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-e");
        args.insert(args.end(), {"-i", in, "-o", names});
        std::string errors;
        ASSERT_EQ(runTool(args, &errors), 0) << c.name;
        EXPECT_EQ(errors, "") << c.name;

        const std::vector<size_t> cuts = programmeCuts(l, c.watched);
        ASSERT_EQ(cuts.size(), c.files.size()) << c.name;
        for (size_t k = 0; k < cuts.size(); k++) {
            const size_t end = k + 1 < cuts.size() ? cuts[k + 1] : SIZE_MAX;
            EXPECT_EQ(tsbuild::readFile(dir.path(c.files[k])), expectedCopy(l, c.kept, c.named, c.keeping, cuts[k], end).bytes)
                << c.name << ", " << c.files[k];
        }
        EXPECT_EQ(dir.files().size(), c.files.size() + 1) << c.name;
    }
}

// What reception does to one packet inside a section.
enum class Damage { repeated, lost, flagged };

// l with the middle packet of present section k's damaged as d: the sections after it move along, and
// a section that loses a packet, or holds a flagged one, names no event.
Layout damaged(const Layout& l, size_t k, Damage d)
{
    const size_t length = static_cast<size_t>(l.stream.packetLength());
    const Bytes& in = l.stream.bytes();
    size_t first = l.presents[k].end;
    while (!(in[first * length + 1] & 0x40))   // back to the packet that starts the section
        first--;
    const size_t at = (first + l.presents[k].end) / 2;
    EXPECT_GT(at, first);
    EXPECT_LT(at, l.presents[k].end);
    Bytes bytes(in.begin(), in.begin() + static_cast<long>(at * length));
    const Bytes packet(in.begin() + static_cast<long>(at * length), in.begin() + static_cast<long>((at + 1) * length));
    if (d == Damage::repeated)
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    if (d != Damage::lost)
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    if (d == Damage::flagged)
        bytes[at * length + 1] |= 0x80;
    bytes.insert(bytes.end(), in.begin() + static_cast<long>((at + 1) * length), in.end());

    Layout out{tsbuild::Stream(l.stream.packetLength()), 0, {}, {}};
    out.stream.raw(bytes);
    for (size_t j = 0; j < l.presents.size(); j++) {
        Present p = l.presents[j];
        if (p.end > at && d == Damage::repeated)
            p.end++;
        if (p.end > at && d == Damage::lost)
            p.end--;
        if (j != k || d == Damage::repeated)
            out.presents.push_back(p);
    }
    return out;
}

// Inside an EIT section of several packets, a packet that comes twice is read once and the programme
// change is seen; a lost or damaged one drops its section, and the next section of the service counts.
TEST(Programmes, ADamagedEitSectionCostsThatSectionAlone)
{
    EitPlan plan = planOf({firstService, secondService});
    plan.textBytes = 200;
    plan.extendedBytes = 400;
    const Layout l = layout(6, unchanged(), 188, plan);
    size_t change = 0;   // the present section that first names the first service's second programme
    while (l.presents[change].serviceId != firstService.serviceId || l.presents[change].eventId != 0x1001)
        change++;
    for (const Damage d : {Damage::repeated, Damage::lost, Damage::flagged}) {
        const Layout broken = damaged(l, change, d);
        TempDir dir;
        const std::string in = dir.path("in.ts");
        ASSERT_TRUE(broken.stream.write(in));
        std::string errors;
        ASSERT_EQ(runTool({"-e", "-m", "1", "-s", "1", "-i", in, "-o", dir.path("p.ts")}, &errors), 0);
        EXPECT_EQ(errors, "");
        const std::vector<size_t> cuts = programmeCuts(broken, firstService.serviceId);
        const std::vector<std::string> files = {"p.ts", "p2.ts", "p3.ts"};
        ASSERT_EQ(cuts.size(), files.size());
        EXPECT_EQ(cuts[1] > programmeCuts(l, firstService.serviceId)[1] + 1, d != Damage::repeated);
        for (size_t k = 0; k < cuts.size(); k++) {
            const size_t end = k + 1 < cuts.size() ? cuts[k + 1] : SIZE_MAX;
            EXPECT_EQ(tsbuild::readFile(dir.path(files[k])), expectedCopy(broken, mode1Kept, {}, Keeping::learned, cuts[k], end).bytes)
                << static_cast<int>(d) << ", " << files[k];
        }
    }
}

} // namespace
