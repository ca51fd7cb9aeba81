#include "scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Runs the built tool with args, its store and call log at the given paths; the result is its exit
// status, or -1 when it did not exit by itself.
int runTool(const std::vector<std::string>& args, const std::string& store, const std::string& log)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "PM_", 3) != 0)
            env.push_back(*e);
    env.push_back("PM_EVENTS_FILE=" + store);
    env.push_back("PM_CALL_LOG=" + log);

    std::vector<char*> argv{const_cast<char*>(WAKESCHED_PATH)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid;
    if (posix_spawn(&pid, WAKESCHED_PATH, nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A store and call log of the test's own, and the tool run against them.
class Tool : public ::testing::Test {
protected:
    int run(const std::vector<std::string>& args) { return runTool(args, store(), log()); }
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

const std::string meWake = "800000000 me wake\n";
const std::string otherWake = "900000000 other wake\n";
const std::string copyCall = "copy\n";
const std::string cancelMe = "cancel 800000000 me wake\n";
const std::string scheduleMe = "schedule 800000000 me wake\n";

// The longest arguments the buffers hold, and one character more. The last character of each tells
// whether it arrived whole.
const std::string time63 = "0." + std::string(60, '0') + "1";
const std::string id63 = std::string(62, 'i') + "d";
const std::string type31 = std::string(30, 't') + "e";
const std::string time64 = "0." + std::string(61, '0') + "1";
const std::string id64 = id63 + "d";
const std::string type32 = type31 + "e";

// The platform's kIOReturnBadArgument, kIOReturnBadMedia and kIOReturnNotFound as a shell sees them.
constexpr int badArgument = 0xC2;
constexpr int badMedia = 0xD1;
constexpr int notFound = 0xF0;

struct Case {
    const char* name;
    std::string storeBefore;
    std::vector<std::string> args;
    int status;
    std::string calls;        // the call log after the run
    std::string storeAfter;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case cases[] = {
    {"noArguments", meWake, {}, 1, "", meWake},
    {"threeArguments", meWake, {"0", "800000000", "me"}, 1, "", meWake},
    {"fiveArguments", meWake, {"0", "800000000", "me", "wake", "now"}, 1, "", meWake},
    {"allEmptyTypeFirst", meWake, {"0", "", "", ""}, 2, "", meWake},
    {"timeAndIdEmptyTimeFirst", meWake, {"0", "", "", "wake"}, 3, "", meWake},
    {"idEmpty", meWake, {"0", "800000000", "", "wake"}, 4, "", meWake},
    {"cancelWithNothingScheduledAsksNoCancel", "", {"0", "800000000", "me", "wake"}, 0, copyCall, ""},
    {"cancelScheduledEvent", meWake + otherWake, {"0", "800000000", "me", "wake"}, 0, copyCall + cancelMe,
     otherWake},
    {"cancelWithOnlyOtherEventIsNotFound", otherWake, {"0", "800000000", "me", "wake"}, notFound,
     copyCall + cancelMe, otherWake},
    {"scheduleIntoEmptyStore", "", {"1", "800000000", "me", "wake"}, 0, copyCall + scheduleMe, meWake},
    {"scheduleBesideOtherEvent", otherWake, {"1", "800000000", "me", "wake"}, 0, copyCall + scheduleMe,
     meWake + otherWake},
    {"mode2AsksNothing", meWake, {"2", "800000000", "me", "wake"}, 0, copyCall, meWake},
    {"modeMinus1AsksNothing", meWake, {"-1", "800000000", "me", "wake"}, 0, copyCall, meWake},
    {"modeBeyondIntAsksNothing", meWake, {"4294967297", "800000000", "me", "wake"}, 0, copyCall, meWake},
    {"modeOfLettersCancels", meWake, {"now", "800000000", "me", "wake"}, 0, copyCall + cancelMe, ""},
    {"modeEmptyCancels", meWake, {"", "800000000", "me", "wake"}, 0, copyCall + cancelMe, ""},
    {"modeWithTrailingLetterSchedules", "", {"1x", "800000000", "me", "wake"}, 0, copyCall + scheduleMe,
     meWake},
    {"fractionalTime", "", {"1", "12.5", "me", "wake"}, 0, copyCall + "schedule 12.5 me wake\n",
     "12.5 me wake\n"},
    {"timeNotANumberIsReferenceMoment", "", {"1", "soon", "me", "wake"}, 0, copyCall + "schedule 0 me wake\n",
     "0 me wake\n"},
    {"longestArgumentsPassedWhole", "", {"1", time63, id63, type31}, badArgument,
     copyCall + "schedule " + time63 + " " + id63 + " " + type31 + "\n", ""},
    {"timeTooLongRefused", "", {"1", time64, "me", "wake"}, 5, "", ""},
    {"idTooLongRefused", "", {"1", "800000000", id64, "wake"}, 5, "", ""},
    {"typeTooLongRefused", "", {"1", "800000000", "me", type32}, 5, "", ""},
    {"tooLongBeforeEmpty", "", {"1", "", id64, ""}, 5, "", ""},
    {"macRomanByteStoredAsUTF8", "", {"1", "800000000", "caf\x8E", "wake"}, 0,
     copyCall + "schedule 800000000 caf\xC3\xA9 wake\n", "800000000 caf\xC3\xA9 wake\n"},
    {"unknownTypeIsPlatformErrorLow8Bits", "", {"1", "800000000", "me", "nap"}, badArgument,
     copyCall + "schedule 800000000 me nap\n", ""},
    {"malformedStoreCancelFailsKeepingStore", "junk\n" + meWake, {"0", "800000000", "me", "wake"}, badMedia,
     copyCall + cancelMe, "junk\n" + meWake},
    {"malformedStoreScheduleFailsKeepingStore", "junk\n", {"1", "800000000", "me", "wake"}, badMedia,
     copyCall + scheduleMe, "junk\n"},
};

class ToolCase : public Tool, public ::testing::WithParamInterface<Case> {
};

TEST_P(ToolCase, StatusCallsAndStore)
{
    const Case& c = GetParam();
    if (!c.storeBefore.empty())
        writeFile(store(), c.storeBefore);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(readFile(log()), c.calls);
    EXPECT_EQ(readFile(store()), c.storeAfter);
}

INSTANTIATE_TEST_SUITE_P(Runs, ToolCase, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(Tool, ScheduleThenCancelThenCancelAgain)
{
    EXPECT_EQ(run({"1", "800000000", "me", "wake"}), 0);
    EXPECT_EQ(readFile(store()), meWake);
    EXPECT_EQ(run({"0", "800000000", "me", "wake"}), 0);
    EXPECT_EQ(readFile(store()), "");
    takeCalls();
    // Nothing is scheduled any more, so the platform is not asked to cancel.
    EXPECT_EQ(run({"0", "800000000", "me", "wake"}), 0);
    EXPECT_EQ(takeCalls(), copyCall);
    EXPECT_EQ(run({"1", "900000000", "other", "wake"}), 0);
    takeCalls();
    EXPECT_EQ(run({"0", "800000000", "me", "wake"}), notFound);
    EXPECT_EQ(takeCalls(), copyCall + cancelMe);
    EXPECT_EQ(readFile(store()), otherWake);
}

}
