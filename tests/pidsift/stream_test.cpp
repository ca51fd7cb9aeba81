// A recording given as a file, as standard input redirected from the file, through a pipe and
// through a FIFO: the same statuses and the same files, byte for byte.
#include "input.h"
#include "layout.h"
#include "run.h"
#include "tempdir.h"
#include "tool.h"
#include "tsbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using tsbuild::Bytes;
using tsbuild::Stream;

// Writes bytes to fd in a thread of its own, from `from` to `to`, and closes fd at the end
// unless told to pause. A reader that ends early leaves it with EPIPE, as any feeding program.
class Feeder {
public:
    Feeder(int fd, const Bytes& bytes) : fd(fd), bytes(bytes) {}
    ~Feeder() { finish(); }

    void feed(size_t from, size_t to, bool close)
    {
        finish();
        worker = std::thread([this, from, to, close] {
            for (size_t at = from; at < to;) {
                const ssize_t n = write(fd, bytes.data() + at, to - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            if (close)
                ::close(fd);
        });
    }
    void finish()
    {
        if (worker.joinable())
            worker.join();
    }

private:
    int fd;
    const Bytes& bytes;
    std::thread worker;
};

enum class Way { file, redirected, pipe, fifo };
const char* const wayNames[] = {"file", "redirected standard input", "pipe", "FIFO"};

// What a run left: its status, its files with their bytes, and what it said on standard error.
struct Outcome {
    int status;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string errors;
    bool operator==(const Outcome& o) const { return status == o.status && files == o.files && errors == o.errors; }
};

Outcome outcomeIn(int status, const TempDir& dir, std::string errors = "")
{
    Outcome outcome{status, {}, std::move(errors)};
    for (const std::string& name : dir.files())
        if (name != "in.ts" && name != "in.fifo")
            outcome.files.emplace_back(name, tsbuild::readFile(dir.path(name)));
    return outcome;
}

// A pipe whose ends the tool does not inherit: a write end left in it would keep it waiting for ever.
bool makePipe(int ends[2])
{
    return pipe(ends) == 0 && fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

// Opens a FIFO for writing once the child has opened it for reading; -1 when the child ends first.
int openForWriting(const std::string& fifo, pid_t child)
{
    for (;;) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        siginfo_t info{};
        if (errno != ENXIO || waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == child)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A word with each comma-separated OUTname made a name in dir.
std::string inRunDirectory(const TempDir& dir, const std::string& word)
{
    std::string out;
    for (size_t start = 0;;) {
        const size_t comma = word.find(',', start);
        const std::string item = word.substr(start, comma - start);
        out += item.rfind("OUT", 0) == 0 ? dir.path(item.substr(3)) : item;
        if (comma == std::string::npos)
            return out;
        out += ',';
        start = comma + 1;
    }
}

class Streams : public testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    // Runs pidsift with args (the input as IN, the outputs in the run's directory as OUT) on the
    // recording given the way asked; the temporary file's directory must be empty afterwards.
    Outcome run(Way way, const Bytes& recording, const std::vector<std::string>& args)
    {
        TempDir dir, tmp;
        const std::string in = dir.path("in.ts");
        EXPECT_TRUE(tsbuild::writeFile(in, recording));
        ToolRun tool;
        tool.tmpDir = tmp.path("");
        FILE* errors = std::tmpfile();
        tool.errors = errors ? fileno(errors) : -1;
        int feedFd = -1;
        std::string inputArg = "-";
        if (way == Way::file) {
            inputArg = in;
        } else if (way == Way::redirected) {
            tool.input = open(in.c_str(), O_RDONLY);
        } else if (way == Way::pipe) {
            int ends[2];
            EXPECT_TRUE(makePipe(ends));
            tool.input = ends[0];
            feedFd = ends[1];
        } else {
            inputArg = dir.path("in.fifo");
            EXPECT_EQ(mkfifo(inputArg.c_str(), 0600), 0);
        }
        for (const std::string& a : args)
            tool.args.push_back(a == "IN" ? inputArg : inRunDirectory(dir, a));

        const pid_t child = startTool(tool);
        if (tool.input >= 0)
            close(tool.input);
        if (way == Way::fifo)
            feedFd = openForWriting(inputArg, child);
        Feeder feeder(feedFd, recording);
        if (feedFd >= 0)
            feeder.feed(0, recording.size(), true);
        const int status = waitTool(child);
        feeder.finish();
        EXPECT_TRUE(tmp.files().empty()) << "a temporary file is left";
        return outcomeIn(status, dir, errors ? asIn(textOf(errors), inputArg == "-" ? "standard input" : inputArg) : "");
    }

    // The lines said, with the recording's name, which differs from way to way, as IN.
    static std::string asIn(std::string errors, const std::string& name)
    {
        for (size_t at; (at = errors.find(name)) != std::string::npos;)
            errors.replace(at, name.size(), "IN");
        return errors;
    }
};

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Streams, EveryWayGivesTheSameFiles)
{
    const Bytes twelve = broadcast(12).bytes();
    const Bytes two04 = broadcast(12, 204).bytes();
    const Bytes junk(1000, 0x11);
    const Bytes cutOff(two04.begin(), two04.begin() + 100);
    LayoutChange newService;
    newService.fourthService = true;
    const Bytes changing = layout(8, newService).stream.bytes();
    EitPlan programmes;
    programmes.services = {{0x5C38, {{0, 1}, {2, 2}, {5, 3}}}};
    const Bytes withProgrammes = layout(8, newService, 188, programmes).stream.bytes();
    const struct Case {
        const char* name;
        Bytes recording;
        std::vector<std::string> args;
    } cases[] = {
        {"mode 0, one second analysed", twelve, {"-m", "0", "-s", "1", "-i", "IN", "-o", "OUTa.ts"}},
        {"mode 1 up to the first PAT", twelve, {"-m", "1", "-i", "IN", "-o", "OUTa.ts"}},
        {"a new service kept", changing, {"-m", "0", "-s", "1", "-i", "IN", "-o", "OUTa.ts"}},
        {"a new service left out", changing, {"-F", "-m", "0", "-s", "1", "-i", "IN", "-o", "OUTa.ts"}},
        {"a new service followed, cut", changing, {"-f", "-m", "16", "-s", "1", "-c", "2,3", "-i", "IN", "-o", "OUTa.ts"}},
        {"cut at the programmes", withProgrammes, {"-e", "-m", "0", "-s", "1", "-i", "IN", "-o", "OUTa.ts,OUTb.ts"}},
        {"mode 16 cut", twelve, {"-m", "16", "-s", "1", "-c", "3,5", "-i", "IN", "-o", "OUTa.ts,OUTb.ts"}},
        {"204-byte packets, junk ahead, a cut-off end", concat(concat(junk, two04), cutOff),
         {"-m", "2", "-s", "1", "-i", "IN", "-o", "OUTa.ts"}},
        {"analysis longer than the recording", twelve, {"-m", "0", "-s", "30", "-i", "IN", "-o", "OUTa.ts"}},
        {"PATs only late", concat(Stream().payload(0x0111, 3000).bytes(), twelve),
         {"-m", "3", "-s", "2", "-i", "IN", "-o", "OUTa.ts"}},
        {"no PAT", Stream().payload(0x0111, 3000).bytes(), {"-m", "0", "-i", "IN", "-o", "OUTa.ts"}},
        {"refused mode", twelve, {"-m", "5", "-i", "IN", "-o", "OUTa.ts"}},
        {"mode 16 without marks", twelve, {"-m", "16", "-i", "IN", "-o", "OUTa.ts"}},
        {"empty", {}, {"-m", "0", "-i", "IN", "-o", "OUTa.ts"}},
    };
    for (const Case& c : cases) {
        const Outcome fromFile = run(Way::file, c.recording, c.args);
        for (Way way : {Way::redirected, Way::pipe, Way::fifo})
            EXPECT_TRUE(run(way, c.recording, c.args) == fromFile)
                << c.name << ", " << wayNames[static_cast<int>(way)];
    }
}

TEST_F(Streams, OutputLeadingToTheRedirectedRecordingIsRefused)
{
    TempDir dir;
    const std::string in = dir.path("in.ts");
    const Bytes recording = broadcast(2).bytes();
    ASSERT_TRUE(tsbuild::writeFile(in, recording));
    ToolRun tool{{"-m", "1", "-i", "-", "-o", in}};
    tool.input = open(in.c_str(), O_RDONLY);
    EXPECT_EQ(waitTool(startTool(tool)), 2);
    close(tool.input);
    EXPECT_EQ(tsbuild::readFile(in), recording);
}

// Polls until check holds, for a generous while: a stream's reader works at its own pace.
template <class Check>
bool eventually(Check check)
{
    for (int k = 0; k < 3000; k++) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// While the stream pauses, every piece whose cut has passed is complete on disk.
TEST_F(Streams, PiecesAreCompleteWhileTheStreamGoesOn)
{
    EitPlan programmes;
    programmes.services = {{0x5C38, {{0, 1}, {3, 2}, {6, 3}, {9, 4}}}};
    LayoutChange unchanged;
    unchanged.atSecond = -1;
    const struct Case {
        const char* name;
        Bytes recording;
        size_t paused;   // bytes before the stream pauses, at 12 s
        std::vector<std::string> args;
    } cases[] = {
        {"cut every 3 s", broadcast(20).bytes(), broadcast(12).bytes().size(),
         {"-m", "16", "-s", "1", "-c", "3,3,3", "-i", "IN", "-o", "OUTp.ts"}},
        {"cut at the programmes of 3 s", layout(20, unchanged, 188, programmes).stream.bytes(),
         layout(12, unchanged, 188, programmes).stream.bytes().size(), {"-e", "-m", "1", "-s", "1", "-i", "IN", "-o", "OUTp.ts"}},
    };
    for (const Case& c : cases) {
        const Bytes& recording = c.recording;
        const Outcome fromFile = run(Way::file, recording, c.args);
        ASSERT_EQ(fromFile.files.size(), 4u) << c.name;
        const Outcome upToPause = run(Way::file, Bytes(recording.begin(), recording.begin() + c.paused), c.args);
        ASSERT_EQ(upToPause.files.size(), 4u) << c.name;

        TempDir dir;
        int ends[2];
        ASSERT_TRUE(makePipe(ends));
        ToolRun tool;
        for (const std::string& a : c.args)
            tool.args.push_back(a == "IN" ? "-" : inRunDirectory(dir, a));
        tool.input = ends[0];
        const pid_t child = startTool(tool);
        close(ends[0]);
        Feeder feeder(ends[1], recording);
        feeder.feed(0, c.paused, false);
        // The cut at 9 s has opened the last piece: the three before it are final.
        EXPECT_TRUE(eventually([&] { return outcomeIn(0, dir).files.size() == 4; })) << c.name;
        const Outcome whilePaused = outcomeIn(0, dir);
        for (size_t k = 0; k < 3 && k < whilePaused.files.size(); k++)
            EXPECT_EQ(whilePaused.files[k], fromFile.files[k]) << c.name << ", piece " << k + 1;
        // What arrived of the last one is on disk too, but for the packet that awaits its successor.
        const Bytes& arrived = upToPause.files[3].second;
        EXPECT_TRUE(eventually([&] {
            const Outcome now = outcomeIn(0, dir);
            return now.files.size() == 4 && now.files[3].second.size() + 188 >= arrived.size();
        })) << c.name;
        const Bytes lastSoFar = outcomeIn(0, dir).files.back().second;
        EXPECT_TRUE(std::equal(lastSoFar.begin(), lastSoFar.end(), arrived.begin())) << c.name;
        feeder.feed(c.paused, recording.size(), true);
        EXPECT_TRUE(outcomeIn(waitTool(child), dir) == fromFile) << c.name;
    }
}

// A killed run leaves no temporary file: it is unlinked as soon as it is made.
TEST_F(Streams, KilledRunLeavesNoTemporaryFile)
{
    const Bytes recording = broadcast(4).bytes();
    TempDir dir, tmp;
    int ends[2];
    ASSERT_TRUE(makePipe(ends));
    ToolRun tool{{"-m", "0", "-s", "1", "-i", "-", "-o", dir.path("a.ts")}};
    tool.input = ends[0];
    tool.tmpDir = tmp.path("");
    const pid_t child = startTool(tool);
    close(ends[0]);
    Feeder feeder(ends[1], recording);
    feeder.feed(0, recording.size(), false);
    // The output pass has begun, so the discovery passes have kept what they read.
    EXPECT_TRUE(eventually([&] { return !dir.files().empty(); }));
    kill(child, SIGKILL);
    EXPECT_EQ(waitTool(child), -1);
    feeder.finish();
    close(ends[1]);
    EXPECT_TRUE(tmp.files().empty());
}

TEST_F(Streams, TemporaryFileThatCannotBeMadeEndsWithOne)
{
    const Bytes recording = broadcast(2).bytes();
    for (const char* tmpDir : {"/nonexistent/tmp", "/proc"}) {
        TempDir dir;
        int ends[2];
        ASSERT_TRUE(makePipe(ends));
        ToolRun tool{{"-m", "0", "-i", "-", "-o", dir.path("a.ts")}};
        tool.input = ends[0];
        tool.tmpDir = tmpDir;
        FILE* errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        tool.errors = fileno(errors);
        const pid_t child = startTool(tool);
        close(ends[0]);
        Feeder feeder(ends[1], recording);
        feeder.feed(0, recording.size(), true);
        EXPECT_EQ(waitTool(child), 1) << tmpDir;
        EXPECT_TRUE(dir.files().empty()) << tmpDir;
        expectLine(textOf(errors), std::string("pidsift: temporary file in ") + tmpDir + ": *", tmpDir);
    }
}

// Fails every read of the recording from position `failAt` on (a stream's position is what it
// has given so far).
std::atomic<long> failAt, streamRead;
ssize_t failingRead(int fd, void* bytes, size_t n)
{
    const off_t position = lseek(fd, 0, SEEK_CUR);
    const long at = position >= 0 ? static_cast<long>(position) : streamRead.load();
    if (at >= failAt) {
        errno = EIO;
        return -1;
    }
    const size_t left = static_cast<size_t>(failAt - at);
    const ssize_t got = read(fd, bytes, n < left ? n : left);
    if (got > 0 && position < 0)
        streamRead += got;
    return got;
}

// A read error is not the end of the recording: the run ends with 1, the pieces before it complete.
TEST_F(Streams, ReadErrorEndsTheRunWithOne)
{
    const Bytes recording = broadcast(12).bytes();
    const std::vector<std::string> args = {"-m", "16", "-s", "1", "-c", "3", "-i", "IN", "-o", "OUTa.ts"};
    const Outcome whole = run(Way::file, recording, args);
    ASSERT_EQ(whole.files.size(), 2u);
    const long pastFirstPiece = static_cast<long>(broadcast(6).bytes().size());
    const long inDiscovery = 1000;

    for (bool stream : {false, true}) {
        for (long position : {inDiscovery, pastFirstPiece}) {
            TempDir dir;
            const std::string in = dir.path("in.ts");
            ASSERT_TRUE(tsbuild::writeFile(in, recording));
            int ends[2] = {-1, -1};
            std::string input = in;
            if (stream) {
                ASSERT_TRUE(makePipe(ends));
                input = "/dev/fd/" + std::to_string(ends[0]);
            }
            Feeder feeder(ends[1], recording);
            if (stream)
                feeder.feed(0, recording.size(), true);
            const std::vector<std::string> words = {"-m", "16", "-s", "1", "-c", "3", "-i", input,
                                                    "-o", dir.path("a.ts")};
            std::vector<char*> argv = toolArgv(words);

            failAt = position;
            streamRead = 0;
            Input::readFile = failingRead;
            Failure why;
            const int status = pidsift(static_cast<int>(argv.size() - 1), argv.data(), &why);
            Input::readFile = read;
            if (stream)
                close(ends[0]);
            feeder.finish();

            const Outcome outcome = outcomeIn(status, dir);
            EXPECT_EQ(outcome.status, 1) << (stream ? "stream, " : "file, ") << position;
            EXPECT_EQ(why.error, EIO);
            EXPECT_EQ(why.file, input);
            if (position == inDiscovery) {
                EXPECT_TRUE(outcome.files.empty());
            } else {
                ASSERT_EQ(outcome.files.size(), 2u);
                EXPECT_EQ(outcome.files[0], whole.files[0]);
                EXPECT_LT(outcome.files[1].second.size(), whole.files[1].second.size());
            }
        }
    }
}

} // namespace
