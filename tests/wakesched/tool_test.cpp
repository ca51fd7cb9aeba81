#include "scratch.h"
#include "wakesched.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// What a run of the built tool showed: its exit status (-1 when it did not exit by itself) and what
// it wrote on standard output and standard error.
struct Shown {
    int status = -1;
    std::string out;
    std::string err;
};

// The whole of what comes through fd until its end; closes fd.
std::string drain(int fd)
{
    std::string text;
    char block[512];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        text.append(block, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs the built tool with args, its store and call log at the given paths, against the power
// management of the system version given, or the stand-in's default.
Shown runTool(const std::vector<std::string>& args, const std::string& store, const std::string& log,
              const std::string& systemVersion = "")
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "PM_", 3) != 0)
            env.push_back(*e);
    env.push_back("PM_EVENTS_FILE=" + store);
    env.push_back("PM_CALL_LOG=" + log);
    if (!systemVersion.empty())
        env.push_back("PM_SYSTEM_VERSION=" + systemVersion);

    std::vector<char*> argv{const_cast<char*>(WAKESCHED_PATH)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    Shown shown;
    int out[2], err[2];
    if (pipe(out) != 0)
        return shown;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return shown;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid;
    bool spawned = posix_spawn(&pid, WAKESCHED_PATH, &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    // The tool writes a line at most, far less than a pipe holds, so reading one pipe after the other
    // cannot hold it up.
    shown.out = drain(out[0]);
    shown.err = drain(err[0]);
    int status;
    if (spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        shown.status = WEXITSTATUS(status);
    return shown;
}

// A store and call log of the test's own, and the tool run against them.
class Tool : public ::testing::Test {
protected:
    int run(const std::vector<std::string>& args) { return runTool(args, store(), log()).status; }
    std::string store() const { return scratch.path("events"); }
    std::string log() const { return scratch.path("calls"); }
    // The call log's lines so far; a new run's lines then stand alone.
    std::string takeCalls()
    {
        std::string calls = readFile(log());
        writeFile(log(), "");
        return calls;
    }

    Scratch scratch;
};

const std::string meWakeLine = "1800000000 me wake\n";
const std::string otherWakeLine = "1900000000 other wake\n";
const std::string copyCall = "copy\n";
const std::string cancelMe = "cancel 1800000000 me wake\n";
const std::string scheduleMe = "schedule 1800000000 me wake\n";

// The longest arguments the buffers hold, and one character more. The last character of each tells
// whether it arrived whole.
const std::string time63 = "0." + std::string(60, '0') + "1";
const std::string id63 = std::string(62, 'i') + "d";
const std::string type31 = std::string(30, 't') + "e";
const std::string time64 = "0." + std::string(61, '0') + "1";
const std::string id64 = id63 + "d";
const std::string type32 = type31 + "e";

// The platform's kIOReturnBadArgument, kIOReturnBadMedia, kIOReturnNotReady and kIOReturnNotFound as a
// shell sees them, and the lines that tell of them.
constexpr int badArgument = 0xC2;
constexpr int badMedia = 0xD1;
constexpr int notReady = 0xD8;
constexpr int notFound = 0xF0;
const std::string badArgumentLine = "wakesched: bad argument, such as an unknown TYPE (IOReturn 0xe00002c2)\n";
const std::string badMediaLine = "wakesched: the store of scheduled events is damaged (IOReturn 0xe00002d1)\n";
const std::string notFoundLine = "wakesched: no such scheduled event to cancel (IOReturn 0xe00002f0)\n";
const std::string tooSoonLine = "wakesched: TIME is less than 30 seconds from now\n";
const std::string countLine = "wakesched: needs four arguments: MODE TIME ID TYPE\n";

struct Case {
    const char* name;
    std::string storeBefore;
    std::vector<std::string> args;
    int status;
    std::string calls;        // the call log after the run
    std::string storeAfter;
    std::string err;          // standard error: one line on failure, nothing on success
};

// Lists the case by its name where the tests are listed.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case cases[] = {
    {"noArguments", meWakeLine, {}, 1, "", meWakeLine, countLine},
    {"threeArguments", meWakeLine, {"0", "1800000000", "me"}, 1, "", meWakeLine, countLine},
    {"fiveArguments", meWakeLine, {"0", "1800000000", "me", "wake", "now"}, 1, "", meWakeLine, countLine},
    {"allEmptyTypeFirst", meWakeLine, {"0", "", "", ""}, 2, "", meWakeLine, "wakesched: TYPE is empty\n"},
    {"timeAndIdEmptyTimeFirst", meWakeLine, {"0", "", "", "wake"}, 3, "", meWakeLine, "wakesched: TIME is empty\n"},
    {"idEmpty", meWakeLine, {"0", "1800000000", "", "wake"}, 4, "", meWakeLine, "wakesched: ID is empty\n"},
    {"cancelWithNothingScheduledAsksNoCancel", "", {"0", "1800000000", "me", "wake"}, 0, copyCall, "", ""},
    {"cancelScheduledEvent", meWakeLine + otherWakeLine, {"0", "1800000000", "me", "wake"}, 0, copyCall + cancelMe,
     otherWakeLine, ""},
    {"cancelWithOnlyOtherEventIsNotFound", otherWakeLine, {"0", "1800000000", "me", "wake"}, notFound,
     copyCall + cancelMe, otherWakeLine, notFoundLine},
    {"scheduleIntoEmptyStore", "", {"1", "1800000000", "me", "wake"}, 0, copyCall + scheduleMe, meWakeLine, ""},
    {"scheduleBesideOtherEvent", otherWakeLine, {"1", "1800000000", "me", "wake"}, 0, copyCall + scheduleMe,
     meWakeLine + otherWakeLine, ""},
    {"mode2AsksNothing", meWakeLine, {"2", "1800000000", "me", "wake"}, 0, copyCall, meWakeLine, ""},
    {"modeMinus1AsksNothing", meWakeLine, {"-1", "1800000000", "me", "wake"}, 0, copyCall, meWakeLine, ""},
    {"modeBeyondIntAsksNothing", meWakeLine, {"4294967297", "1800000000", "me", "wake"}, 0, copyCall, meWakeLine, ""},
    {"modeOfLettersCancels", meWakeLine, {"now", "1800000000", "me", "wake"}, 0, copyCall + cancelMe, "", ""},
    {"modeEmptyCancels", meWakeLine, {"", "1800000000", "me", "wake"}, 0, copyCall + cancelMe, "", ""},
    {"modeWithTrailingLetterSchedules", "", {"1x", "1800000000", "me", "wake"}, 0, copyCall + scheduleMe,
     meWakeLine, ""},
    {"fractionalTime", "", {"1", "1800000000.5", "me", "wake"}, 0, copyCall + "schedule 1800000000.5 me wake\n",
     "1800000000.5 me wake\n", ""},
    // Not a number is the reference moment, long past: no wake-up can be booked for it.
    {"timeNotANumberIsPastSoRefused", "", {"1", "soon", "me", "wake"}, notReady, "", "", tooSoonLine},
    {"pastTimeRefusedBeforeAnyCall", meWakeLine, {"1", "12.5", "me", "wake"}, notReady, "", meWakeLine, tooSoonLine},
    {"longestArgumentsPassedWhole", otherWakeLine, {"0", time63, id63, type31}, notFound,
     copyCall + "cancel " + time63 + " " + id63 + " " + type31 + "\n", otherWakeLine, notFoundLine},
    {"timeTooLongRefused", "", {"1", time64, "me", "wake"}, 5, "", "",
     "wakesched: TIME is longer than 63 characters\n"},
    {"idTooLongRefused", "", {"1", "1800000000", id64, "wake"}, 5, "", "",
     "wakesched: ID is longer than 63 characters\n"},
    {"typeTooLongRefused", "", {"1", "1800000000", "me", type32}, 5, "", "",
     "wakesched: TYPE is longer than 31 characters\n"},
    {"tooLongBeforeEmpty", "", {"1", "", id64, ""}, 5, "", "", "wakesched: ID is longer than 63 characters\n"},
    {"macRomanByteStoredAsUTF8", "", {"1", "1800000000", "caf\x8E", "wake"}, 0,
     copyCall + "schedule 1800000000 caf\xC3\xA9 wake\n", "1800000000 caf\xC3\xA9 wake\n", ""},
    {"unknownTypeIsPlatformErrorLow8Bits", "", {"1", "1800000000", "me", "nap"}, badArgument,
     copyCall + "schedule 1800000000 me nap\n", "", badArgumentLine},
    {"malformedStoreCancelFailsKeepingStore", "junk\n" + meWakeLine, {"0", "1800000000", "me", "wake"}, badMedia,
     copyCall + cancelMe, "junk\n" + meWakeLine, badMediaLine},
    {"malformedStoreScheduleFailsKeepingStore", "junk\n", {"1", "1800000000", "me", "wake"}, badMedia,
     copyCall + scheduleMe, "junk\n", badMediaLine},
};

class ToolCase : public Tool, public ::testing::WithParamInterface<Case> {
};

TEST_P(ToolCase, StatusCallsAndStore)
{
    const Case& c = GetParam();
    if (!c.storeBefore.empty())
        writeFile(store(), c.storeBefore);
    Shown shown = runTool(c.args, store(), log());
    EXPECT_EQ(shown.status, c.status);
    EXPECT_EQ(readFile(log()), c.calls);
    EXPECT_EQ(readFile(store()), c.storeAfter);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Runs, ToolCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The stand-in's own failures, each from a store that a schedule request cannot use.
struct StoreCase {
    const char* name;
    std::string storeName;        // the store's file name in the scratch directory
    const char* directoryName;    // a name made a directory beforehand, or null
    int status;
    std::string err;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

const StoreCase storeCases[] = {
    {"lockIsDirectory", "events", "events.lock", 0xCC,
     "wakesched: cannot lock the store of scheduled events (IOReturn 0xe00002cc)\n"},
    {"storeIsDirectory", "events", "events", 0xCE,
     "wakesched: cannot read the store of scheduled events (IOReturn 0xe00002ce)\n"},
    // The lock file's name, five characters longer, still fits a name's 255 bytes; the temporary
    // copy's, seven longer, does not, so the new store cannot be written.
    {"temporaryCopyNameTooLong", std::string(250, 'e'), nullptr, 0xCF,
     "wakesched: cannot write the store of scheduled events (IOReturn 0xe00002cf)\n"},
};

class StoreFailure : public Tool, public ::testing::WithParamInterface<StoreCase> {
};

TEST_P(StoreFailure, SaysWhyInOneLine)
{
    const StoreCase& c = GetParam();
    if (c.directoryName) {
        ASSERT_EQ(mkdir(scratch.path(c.directoryName).c_str(), 0700), 0);
    }
    Shown shown = runTool({"1", "1800000000", "me", "wake"}, scratch.path(c.storeName), log());
    EXPECT_EQ(shown.status, c.status);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreFailure, ::testing::ValuesIn(storeCases),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.name; });

// Both platform behaviours: up to 10.10 the platform itself refuses a time less than 30 s ahead and keeps
// the time rounded down to 30 s; from 10.11 it would take any time. The tool refuses such a time on both,
// asking nothing, and books one a minute ahead, which a cancel with the same time removes again.
struct System {
    const char* name;
    std::string version;    // PM_SYSTEM_VERSION
    bool rounds;            // keeps the time rounded down to a multiple of 30 s
};

// Lists the case by its name where the tests are listed.
void PrintTo(const System& s, std::ostream* out) { *out << s.name; }

class SystemVersion : public Tool, public ::testing::WithParamInterface<System> {
};

TEST_P(SystemVersion, WakeUpTooSoonRefusedOneMinuteAheadBooked)
{
    const std::string& version = GetParam().version;
    const long now = static_cast<long>(CFAbsoluteTimeGetCurrent());
    const std::string soon = std::to_string(now + 10);
    const std::string later = std::to_string(now + 60);
    const long kept = GetParam().rounds ? (now + 60) / 30 * 30 : now + 60;

    Shown shown = runTool({"1", soon, "me", "wake"}, store(), log(), version);
    EXPECT_EQ(shown.status, notReady);
    EXPECT_EQ(shown.err, tooSoonLine);
    EXPECT_EQ(takeCalls(), "");
    EXPECT_EQ(readFile(store()), "");

    shown = runTool({"1", later, "me", "wake"}, store(), log(), version);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(takeCalls(), copyCall + "schedule " + later + " me wake\n");
    EXPECT_EQ(readFile(store()), std::to_string(kept) + " me wake\n");

    EXPECT_EQ(runTool({"0", later, "me", "wake"}, store(), log(), version).status, 0);
    EXPECT_EQ(readFile(store()), "");
}

INSTANTIATE_TEST_SUITE_P(Platforms, SystemVersion,
                         ::testing::Values(System{"upTo10_10", "10.10", true}, System{"from10_11", "10.11", false}),
                         [](const ::testing::TestParamInfo<System>& info) { return info.param.name; });

TEST(PlatformWords, CommonAnswersOnlyHaveWords)
{
    // The usual failure on a Mac without root, which the stand-in never gives.
    EXPECT_STREQ(ioReturnWords(kIOReturnNotPrivileged), "not privileged");
    EXPECT_EQ(ioReturnWords(kIOReturnSuccess), nullptr);
    EXPECT_EQ(ioReturnWords(static_cast<IOReturn>(0xE00002D7)), nullptr);
}

TEST_F(Tool, ScheduleThenCancelThenCancelAgain)
{
    EXPECT_EQ(run({"1", "1800000000", "me", "wake"}), 0);
    EXPECT_EQ(readFile(store()), meWakeLine);
    EXPECT_EQ(run({"0", "1800000000", "me", "wake"}), 0);
    EXPECT_EQ(readFile(store()), "");
    takeCalls();
    // Nothing is scheduled any more, so the platform is not asked to cancel.
    EXPECT_EQ(run({"0", "1800000000", "me", "wake"}), 0);
    EXPECT_EQ(takeCalls(), copyCall);
    EXPECT_EQ(run({"1", "1900000000", "other", "wake"}), 0);
    takeCalls();
    EXPECT_EQ(run({"0", "1800000000", "me", "wake"}), notFound);
    EXPECT_EQ(takeCalls(), copyCall + cancelMe);
    EXPECT_EQ(readFile(store()), otherWakeLine);
}

}
