#include "multiplex.h"
#include "progress.h"
#include "tempdir.h"
#include "tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The text for these arguments, checked to end at its length and to fit the width.
std::string textOf(int64_t bytesRead, int64_t total, double rate, const char* piece, std::size_t width)
{
    char out[progressTextSize];
    std::memset(out, '#', sizeof out);
    std::size_t length = progressText(bytesRead, total, rate, piece, width, out);
    EXPECT_EQ(std::strlen(out), length);
    EXPECT_LE(length, width);
    return std::string(out, length);
}

const std::string longPath = "/Volumes/Recordings/some/very/long/path/main2.ts";
const std::string hundredsOfBytes = std::string(300, 'n') + "-end.ts";

struct TextCase {
    const char* name;
    int64_t bytesRead;
    int64_t total;
    double rate;
    const char* piece;
    std::size_t width;
    std::string text;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

constexpr int64_t hour = 7'600'000'000;   // an hour's recording, in bytes

const TextCase textCases[] = {
    {"knownTotalWithPercent", 1'234'000'000, hour, 142e6, "main2.ts", 79,
     "1.2 GB of 7.6 GB (16%)  142.0 MB/s  main2.ts"},
    {"smallAmountsInMegabytes", 52'400'000, 900'000'000, 3.1e6, nullptr, 79,
     "52.4 MB of 900.0 MB (5%)  3.1 MB/s"},
    {"streamWithoutPercent", 52'400'000, -1, 3.1e6, nullptr, 79, "52.4 MB read  3.1 MB/s"},
    {"emptyNameIsNone", 52'400'000, -1, 3.1e6, "", 79, "52.4 MB read  3.1 MB/s"},
    {"readPastTotalHeldAt100", hour + 1'000'000, hour, 1e8, nullptr, 79, "7.6 GB of 7.6 GB (100%)  100.0 MB/s"},
    {"longNameKeepsItsEnd", 1'234'000'000, hour, 142e6, longPath.c_str(), 50,
     "1.2 GB of 7.6 GB (16%)  142.0 MB/s  ...th/main2.ts"},
    {"shortNameWholeInTightWidth", 1'234'000'000, hour, 142e6, "a.ts", 40,
     "1.2 GB of 7.6 GB (16%)  142.0 MB/s  a.ts"},
    {"nameDroppedWhenTooLittleOfItFits", 1'234'000'000, hour, 142e6, longPath.c_str(), 42,
     "1.2 GB of 7.6 GB (16%)  142.0 MB/s"},
    {"cutNotInsideACharacter", 52'400'000, -1, 3.1e6, "\xE7\x95\xAA\xE7\xB5\x84.ts", 32,
     "52.4 MB read  3.1 MB/s  ....ts"},
    {"controlCharactersShownAsQuestionMarks", 52'400'000, -1, 3.1e6, "a\tb\033.ts", 79,
     "52.4 MB read  3.1 MB/s  a?b?.ts"},
    {"numbersCutAtTinyWidth", 1'234'000'000, hour, 142e6, "main2.ts", 10, "1.2 GB of "},
    {"zeroWidth", 1'234'000'000, hour, 142e6, "main2.ts", 0, ""},
    {"widthBeyondBufferHeldToIt", 52'400'000, -1, 3.1e6, hundredsOfBytes.c_str(), 1000,
     "52.4 MB read  3.1 MB/s  ..." + hundredsOfBytes.substr(hundredsOfBytes.size() - 228)},
};

class ProgressText : public ::testing::TestWithParam<TextCase> {
};

TEST_P(ProgressText, Reads)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(textOf(c.bytesRead, c.total, c.rate, c.piece, c.width), c.text);
}

INSTANTIATE_TEST_SUITE_P(Lines, ProgressText, ::testing::ValuesIn(textCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Everything waiting to be read from fd, which is made non-blocking.
std::string pending(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(n));
    return text;
}

// A pseudo-terminal: its master end here, its slave end opened by whoever writes to it.
class Pty {
public:
    explicit Pty(unsigned short columns)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        name = ptsname(master);
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = columns;
        ioctl(master, TIOCSWINSZ, &size);
        // Held open so that the terminal lives on, with what was written to it, after a writer is gone.
        keeper = open(name.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        close(keeper);
        close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ready() const { return keeper >= 0; }

    // Runs steps with the slave end in a child process of a session of its own, whose controlling
    // terminal this is, in its foreground or, with background, in another group of the session. The
    // result is what reached the terminal, or "killed" when the child was stopped by its time limit.
    std::string runIn(bool background, const std::function<void(int)>& steps)
    {
        pid_t child = fork();
        if (child == 0) {
            alarm(10);
            int fd = -1;
            if (setsid() < 0 || (fd = open(name.c_str(), O_RDWR | O_NOCTTY)) < 0 || ioctl(fd, TIOCSCTTY, 0) != 0)
                _exit(1);
            if (background) {
                pid_t job = fork();
                if (job == 0) {
                    setpgid(0, 0);
                    steps(fd);
                    _exit(0);
                }
                int status;
                _exit(waitpid(job, &status, 0) == job && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
            }
            steps(fd);
            _exit(0);
        }
        int status;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return "no child";
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "killed";
        return pending(master);
    }

    int master = -1;
    int keeper = -1;
    std::string name;
};

const std::string lineStart = "\r";
const std::string eraseRest = "\033[K";

// A run: a second and a half of blocks, the line cleared at its end.
void aRun(int fd)
{
    Progress progress;
    progress.start(fd, hour, 100.0);
    progress.update(100'000'000, longPath.c_str(), 100.5);   // too early
    progress.update(200'000'000, longPath.c_str(), 101.0);   // shown
    progress.update(300'000'000, longPath.c_str(), 101.1);   // too soon after
    progress.update(400'000'000, longPath.c_str(), 101.25);  // shown
    progress.clear();
}

// What aRun shows on a terminal width columns wide: its two lines, then the clearing.
std::string aRunShown(std::size_t width)
{
    return lineStart + textOf(200'000'000, hour, 200e6, longPath.c_str(), width - 1) + eraseRest + lineStart
        + textOf(400'000'000, hour, 400e6 / 1.25, longPath.c_str(), width - 1) + eraseRest + lineStart + eraseRest;
}

struct WidthCase {
    const char* name;
    unsigned short columns;   // what the terminal tells
    std::size_t width;        // the width taken for it
};

// Lists the case by its name where the tests are listed.
void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

const WidthCase widthCases[] = {
    {"narrowTerminal", 50, 50},
    {"widthUnknownTakenAs80", 0, 80},
};

class ProgressOnTerminal : public ::testing::TestWithParam<WidthCase> {
};

TEST_P(ProgressOnTerminal, ShowsAfterASecondAtMostFourTimesASecondThenClears)
{
    Pty pty(GetParam().columns);
    ASSERT_TRUE(pty.ready());
    EXPECT_EQ(pty.runIn(false, aRun), aRunShown(GetParam().width));
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressOnTerminal, ::testing::ValuesIn(widthCases),
                         [](const ::testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

TEST(Progress, ShortRunLeavesTheTerminalUntouched)
{
    Pty pty(80);
    ASSERT_TRUE(pty.ready());
    EXPECT_EQ(pty.runIn(false,
                        [](int fd) {
                            Progress progress;
                            progress.start(fd, -1, 0.0);
                            progress.update(100'000'000, nullptr, 0.9);
                            progress.clear();
                        }),
              "");
}

TEST(Progress, NothingFromABackgroundJob)
{
    Pty pty(80);
    ASSERT_TRUE(pty.ready());
    EXPECT_EQ(pty.runIn(true, aRun), "");
}

TEST(Progress, NothingOnATerminalThatIsNotOurs)
{
    Pty pty(80);
    ASSERT_TRUE(pty.ready());
    aRun(pty.keeper);
    EXPECT_EQ(pending(pty.master), "");
}

TEST(Progress, NothingOnAPipe)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    aRun(ends[1]);
    EXPECT_EQ(pending(ends[0]), "");
    close(ends[0]);
    close(ends[1]);
}

TEST(Progress, StalledTerminalIsSkippedNotWaitedFor)
{
    Pty pty(80);
    ASSERT_TRUE(pty.ready());
    std::string shown = pty.runIn(false, [&](int fd) {
        // Fills what the terminal holds, through a description of its own so that fd stays blocking. The
        // kernel hands what was written on to the master end in the background, which makes room again
        // for a while: the terminal is full once a write after a pause still finds none.
        int filler = open(pty.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        const char block[512] = {};
        do {
            while (write(filler, block, sizeof block) > 0) {
            }
            usleep(50'000);
        } while (write(filler, block, 1) > 0);
        aRun(fd);
    });
    EXPECT_NE(shown, "killed");
    EXPECT_EQ(shown.find('\r'), std::string::npos);
}

// pidsift itself, fed a slow stream through standard input: a line on a terminal that is its
// standard error, cleared at the end; nothing when its standard error is a pipe.
TEST(Progress, ShownByARunOnItsTerminalOnly)
{
    const tsbuild::Bytes stream = broadcast(20).bytes();
    TempDir dir;
    const std::string out = dir.path("out.ts");
    // Ten parts, a quarter of a second apart.
    auto feedSlowly = [&](int fd) {
        for (size_t part = 0; part < 10; part++) {
            const size_t from = stream.size() * part / 10, to = stream.size() * (part + 1) / 10;
            if (write(fd, stream.data() + from, to - from) != static_cast<ssize_t>(to - from))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        close(fd);
    };
    const std::vector<std::string> args = {"-m", "16", "-s", "1", "-c", "1", "-i", "-", "-o", out};

    Pty pty(80);
    ASSERT_TRUE(pty.ready());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread feeder(feedSlowly, ends[1]);
    const std::string shown = pty.runIn(false, [&](int fd) {
        std::vector<char*> argv = toolArgv(args);
        const int null = open("/dev/null", O_WRONLY);
        if (dup2(ends[0], STDIN_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0)
            _exit(1);
        close(ends[1]);
        execv(PIDSIFT_BINARY, argv.data());
        _exit(1);
    });
    close(ends[0]);
    feeder.join();
    EXPECT_NE(shown.find(" MB read "), std::string::npos) << shown;
    EXPECT_NE(shown.find("out"), std::string::npos) << "the piece being written: " << shown;
    EXPECT_EQ(shown.rfind(lineStart + eraseRest), shown.size() - 4) << "cleared at the end: " << shown;

    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    std::thread slowly(feedSlowly, ends[1]);
    FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    ToolRun run(args);
    run.input = ends[0];
    run.errors = fileno(captured);
    EXPECT_EQ(waitTool(startTool(run)), 0);
    close(ends[0]);
    slowly.join();
    EXPECT_EQ(textOf(captured), "") << "nothing on a pipe";
}

} // namespace
