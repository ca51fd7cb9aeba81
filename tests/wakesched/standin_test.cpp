/*
 * Tests a scheduled power event store kept as a text file, from single lines up to the IOKit calls
 * that book, cancel and list events. The first tests turn events into lines and back; the next run
 * the store functions on files in a Scratch directory, some of them with child processes or a
 * thread. The fixture tests then go through the power-management calls and judge them by their
 * return codes, the store's text and a call log. The environment is the shared state: an
 * EnvSetting must be made before the call it is to steer, and its destructor puts the old value
 * back for the next test.
 */
#include "cfobject.h"
#include "pmstore.h"
#include "scratch.h"

#include <IOKit/pwr_mgt/IOPMLib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Sets the environment variable name to value for one test, or unsets it for a null value.
class EnvSetting {
public:
    // Keeps the name pointer as it is, so name must outlive the object; string literals do. The
    // value is copied by setenv and may be a temporary's text.
    EnvSetting(const char* name, const char* value) : name(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer hold once the variable changes.
        const char* old = getenv(name);
        // Tells a variable that was unset from one that was set but empty, so that the destructor
        // can bring back either state.
        had = old != nullptr;
        if (had)
            before = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvSetting() { had ? setenv(name, before.c_str(), 1) : unsetenv(name); }
    // A copy would restore the variable a second time, perhaps over a later setting.
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    const char* name;
    bool had;
    std::string before;
};

// The names in dir, sorted.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    // The iterator gives names in no fixed order, hence the sort; it leaves out the dot entries,
    // so an empty directory yields an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Times count seconds from the CoreFoundation reference date, so these lie some 57 and 60 years
// after it, far enough ahead not to be dropped as past. Being whole numbers, they print without a
// fraction, and meWake sorts before otherWake.
const PowerEvent meWake{1800000000, "me", "wake"};
const PowerEvent otherWake{1900000000, "other", "wake"};

struct LineCase {
    const char* name;
    PowerEvent event;
    std::string line;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// A single space parts the fields, so a space inside a field has to be escaped, as do tab, newline
// and the backslash itself. The escape is a backslash and three octal digits: a space, byte 32,
// becomes \040. Bytes above 127 go through raw.
const LineCase lineCases[] = {
    {"wholeSeconds", {1800000000, "me", "wake"}, "1800000000 me wake"},
    {"fraction", {12.5, "me", "wake"}, "12.5 me wake"},
    {"beforeReference", {-3600, "me", "sleep"}, "-3600 me sleep"},
    {"hugeTimeTakesExponent", {1e300, "me", "wake"}, "1e+300 me wake"},
    {"spaceTabNewlineBackslashEscaped", {1, "a b\tc\nd\\e", "wake"}, "1 a\\040b\\011c\\012d\\134e wake"},
    {"utf8Raw", {1, "caf\xC3\xA9", "wake"}, "1 caf\xC3\xA9 wake"},
};

class EventLine : public ::testing::TestWithParam<LineCase> {
};

// Each row is checked in both directions, so a change to the writer that the reader does not
// follow fails here. The times are compared exactly, as doubles.
TEST_P(EventLine, WritesAndReadsBack)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(eventLine(c.event), c.line);
    PowerEvent read;
    ASSERT_TRUE(parseEventLine(c.line, read));
    EXPECT_EQ(read, c.event);
}

// The lambda makes the row's name part of the test's name, so names must be unique within the
// table and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Lines, EventLine, ::testing::ValuesIn(lineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

struct BadLineCase {
    const char* name;
    std::string line;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const BadLineCase& c, std::ostream* out) { *out << c.name; }

// Each row breaks one rule of the line format. Two spaces in a row make an empty field rather than
// a wider gap, 1e999 is beyond the range of a double, and \400 is octal for 256, one more than a
// byte holds. The rawNul row gives its length of 10, since a plain literal would end at the zero
// byte.
const BadLineCase badLineCases[] = {
    {"empty", ""},
    {"noType", "1800000000 me"},
    {"fourFields", "1800000000 me wake now"},
    {"emptyId", "1800000000  wake"},
    {"emptyType", "1800000000 me "},
    {"leadingSpace", " 1800000000 me wake"},
    {"timeNotANumber", "soon me wake"},
    {"timeWithTrail", "12.5s me wake"},
    {"timePlusSign", "+5 me wake"},
    {"timeNaN", "nan me wake"},
    {"timeInfinite", "inf me wake"},
    {"timeOutOfRange", "1e999 me wake"},
    {"escapeNotOctal", "1 a\\9bc wake"},
    {"escapeCut", "1 me wake\\04"},
    {"escapeOfNul", "1 a\\000 wake"},
    {"escapeOver255", "1 a\\400 wake"},
    {"rawNul", std::string("1 a\0b wake", 10)},
};

class BadEventLine : public ::testing::TestWithParam<BadLineCase> {
};

TEST_P(BadEventLine, IsRefused)
{
    PowerEvent read;
    EXPECT_FALSE(parseEventLine(GetParam().line, read));
}

INSTANTIATE_TEST_SUITE_P(Lines, BadEventLine, ::testing::ValuesIn(badLineCases),
                         [](const ::testing::TestParamInfo<BadLineCase>& info) { return info.param.name; });

TEST(Store, ReadsEventsSkippingBlankLines)
{
    Scratch scratch;
    // Starts with an event in it, to show that reading a missing file succeeds and also clears
    // what the caller's vector held.
    std::vector<PowerEvent> events{meWake};
    EXPECT_EQ(readEvents(scratch.path("missing"), events), kIOReturnSuccess);
    EXPECT_TRUE(events.empty());

    // Blank lines stand first and between the events, and the last line has no newline; neither
    // may cost an event or cause an error.
    writeFile(scratch.path("events"), "\n1800000000 me wake\n\n1900000000 other wake");
    EXPECT_EQ(readEvents(scratch.path("events"), events), kIOReturnSuccess);
    EXPECT_EQ(events, (std::vector<PowerEvent>{meWake, otherWake}));
}

// A store that cannot be read or parsed: every call answers with its error and the file stays as it was.
struct BrokenCase {
    const char* name;
    bool directory;     // the store's path is a directory, which cannot be read as a file
    IOReturn status;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

const BrokenCase brokenCases[] = {
    {"malformedLine", false, kIOReturnBadMedia},
    {"unreadable", true, kIOReturnNotReadable},
};

class BrokenStore : public ::testing::TestWithParam<BrokenCase> {
};

TEST_P(BrokenStore, EveryCallFailsAndNothingIsLost)
{
    const BrokenCase& c = GetParam();
    Scratch scratch;
    std::string store = scratch.path("events");
    // The first line is good and the second has a field too many. An error must therefore hand out
    // no events at all, and even meWake, which stands in the good line, cannot be removed.
    const std::string text = "1800000000 me wake\n1800000000 me wake later\n";
    if (c.directory)
        mkdir(store.c_str(), 0700);
    else
        writeFile(store, text);

    std::vector<PowerEvent> events;
    EXPECT_EQ(readEvents(store, events), c.status);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(addEvent(store, otherWake), c.status);
    EXPECT_EQ(removeEvent(store, meWake), c.status);
    // Only the file case has text to compare; the directory case rests on the status codes alone.
    if (!c.directory) {
        EXPECT_EQ(readFile(store), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, BrokenStore, ::testing::ValuesIn(brokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(Store, AddKeepsTimeOrderAndNoTwinsRemoveFindsExactEvent)
{
    Scratch scratch;
    // The directories state and tevra do not exist yet: removing finds nothing there, and the
    // first add has to create them.
    std::string store = scratch.path("state/tevra/events");
    EXPECT_EQ(removeEvent(store, meWake), kIOReturnNotFound);
    // The later event goes in first and the earlier one twice, so the text below proves both the
    // sorting and that adding a twin succeeds without a second line.
    EXPECT_EQ(addEvent(store, otherWake), kIOReturnSuccess);
    EXPECT_EQ(addEvent(store, meWake), kIOReturnSuccess);
    EXPECT_EQ(addEvent(store, meWake), kIOReturnSuccess);
    EXPECT_EQ(readFile(store), "1800000000 me wake\n1900000000 other wake\n");

    // Each of these differs from meWake in just one field: half a second, the case of the id, or
    // the type. None may remove it.
    for (const PowerEvent& near : {PowerEvent{1800000000.5, "me", "wake"}, PowerEvent{1800000000, "Me", "wake"},
                                   PowerEvent{1800000000, "me", "poweron"}})
        EXPECT_EQ(removeEvent(store, near), kIOReturnNotFound);
    EXPECT_EQ(removeEvent(store, meWake), kIOReturnSuccess);
    EXPECT_EQ(removeEvent(store, meWake), kIOReturnNotFound);
    EXPECT_EQ(readFile(store), "1900000000 other wake\n");
}

TEST(Store, ReplacesWholeFileAndKeepsItsPermissions)
{
    Scratch scratch;
    std::string store = scratch.path("events");
    writeFile(store, "1900000000 other wake\n");
    // A replacement file would otherwise get its mode from its creation and the umask, so the
    // store's own mode has to be carried over.
    chmod(store.c_str(), 0640);
    // Opened before the add, so this descriptor stays on the old file even after another takes its
    // name.
    int before = open(store.c_str(), O_RDONLY);
    ASSERT_GE(before, 0);

    EXPECT_EQ(addEvent(store, meWake), kIOReturnSuccess);

    // A reader that opened the old store still reads it whole: the new one came by rename.
    char text[64] = {};
    // The old line is 10 + 1 + 5 + 1 + 4 characters and a newline, 22 in all. One byte of the
    // buffer is left for the closing zero.
    EXPECT_EQ(read(before, text, sizeof text - 1), 22);
    EXPECT_STREQ(text, "1900000000 other wake\n");
    close(before);
    struct stat now;
    ASSERT_EQ(stat(store.c_str(), &now), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    // The lock file stays behind after a write; a temporary file must not.
    EXPECT_EQ(namesIn(scratch.dir), (std::vector<std::string>{"events", "events.lock"}));
}

TEST(Store, FailedWriteKeepsOldStoreAndLeavesNoTemporary)
{
    Scratch scratch;
    std::string store = scratch.path("events");
    const std::string text = "1900000000 other wake\n";
    writeFile(store, text);

    // The child may write files of a few bytes only, so the new store cannot be written.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past its limit. Ignored, it lets the
        // write fail with an error that addEvent can report.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are 8 bytes, while the new store would need 70: 48 for the new line
        // and 22 for the old. The limit binds the child only.
        rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The result travels in the exit status, because a failed expectation in the child would
        // not reach the parent. Leaving by _exit skips the destructors, so the child does not
        // delete the Scratch directory the parent still needs.
        _exit(addEvent(store, PowerEvent{1, std::string(40, 'x'), "wake"}) == kIOReturnNotWritable ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself, so that is asked first;
    // death by a signal counts as failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(store), text);
    EXPECT_EQ(namesIn(scratch.dir), (std::vector<std::string>{"events", "events.lock"}));
}

TEST(Store, WriterWaitsForTheLock)
{
    Scratch scratch;
    std::string store = scratch.path("events");
    // A flock belongs to the open file description and not to the process, so the lock held here
    // can keep out a thread of the same process that opens the file anew.
    int lock = open((store + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        addEvent(store, meWake);
        done = true;
    });
    // Gives the writer time to reach the lock. A slow start cannot fail the checks below, since
    // done is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    EXPECT_EQ(readFile(store), "");
    // Has to come before the join, or both threads would wait for each other.
    flock(lock, LOCK_UN);
    writer.join();
    close(lock);
    EXPECT_EQ(readFile(store), "1800000000 me wake\n");
}

TEST(Store, ConcurrentWritersLoseNoEvent)
{
    Scratch scratch;
    std::string store = scratch.path("events");
    // The id names the writer and the time counts its events, so no two of the 4 * 25 = 100 events
    // are twins and the final count shows any lost update.
    constexpr int writers = 4;
    constexpr int eventsEach = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; w++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            // The call stands before ok in the condition, so the remaining events are still added
            // after a failure while the failure is remembered.
            for (int e = 0; e < eventsEach; e++)
                ok = addEvent(store, PowerEvent{double(e), "writer" + std::to_string(w), "wake"})
                        == kIOReturnSuccess && ok;
            // Keeps the child from going on with the loop and forking writers of its own, and from
            // removing the shared directory.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<PowerEvent> events;
    ASSERT_EQ(readEvents(store, events), kIOReturnSuccess);
    EXPECT_EQ(events.size(), size_t(writers * eventsEach));
}

struct PathCase {
    const char* name;
    // Null leaves the variable unset, which the table keeps apart from an empty value.
    const char* eventsFile;
    const char* stateHome;
    std::string path;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

// PM_EVENTS_FILE wins when it is not empty, then XDG_STATE_HOME when it is an absolute path, and
// last .local/state under HOME. The value "state" is relative, so that row falls through to the
// path below /home/user.
const PathCase pathCases[] = {
    {"eventsFileFirst", "/run/pm/events", "/state", "/run/pm/events"},
    {"stateHome", nullptr, "/state", "/state/tevra/pm-events"},
    {"emptyEventsFileIgnored", "", "/state", "/state/tevra/pm-events"},
    {"relativeStateHomeIgnored", nullptr, "state", "/home/user/.local/state/tevra/pm-events"},
    {"homeLast", nullptr, nullptr, "/home/user/.local/state/tevra/pm-events"},
};

class StorePath : public ::testing::TestWithParam<PathCase> {
};

TEST_P(StorePath, FollowsTheEnvironment)
{
    const PathCase& c = GetParam();
    // All three variables are set or unset for each row, so the outcome does not hang on the
    // environment the tests were started in.
    EnvSetting file("PM_EVENTS_FILE", c.eventsFile);
    EnvSetting state("XDG_STATE_HOME", c.stateHome);
    EnvSetting home("HOME", "/home/user");
    EXPECT_EQ(storePath(), c.path);
}

INSTANTIATE_TEST_SUITE_P(Paths, StorePath, ::testing::ValuesIn(pathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

struct RomanCase {
    const char* name;
    const char* macRoman;
    const char* utf8;
};

// Lists the case by its name where the tests are listed.
void PrintTo(const RomanCase& c, std::ostream* out) { *out << c.name; }

// Bytes below 0x80 are ASCII and stay the same; a higher byte becomes one character of two or
// three UTF-8 bytes. Thus 0x8E is U+00E9, written C3 A9. The first and last high bytes guard the
// ends of the conversion range.
const RomanCase romanCases[] = {
    {"ascii", "wake up", "wake up"},
    {"firstHighByte", "\x80", "\xC3\x84"},          // Ä
    {"eAcute", "\x8E", "\xC3\xA9"},                 // é
    {"bullet", "\xA5", "\xE2\x80\xA2"},             // •
    {"euro", "\xDB", "\xE2\x82\xAC"},               // €
    {"appleLogo", "\xF0", "\xEF\xA3\xBF"},          // U+F8FF
    {"lastHighByte", "\xFF", "\xCB\x87"},           // ˇ
};

class MacRoman : public ::testing::TestWithParam<RomanCase> {
};

TEST_P(MacRoman, BecomesUTF8)
{
    CFStringRef string
        = CFStringCreateWithCString(kCFAllocatorDefault, GetParam().macRoman, kCFStringEncodingMacRoman);
    // Stops the test on null, as the next line reads through the pointer.
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->utf8, GetParam().utf8);
    CFRelease(string);
}

INSTANTIATE_TEST_SUITE_P(Bytes, MacRoman, ::testing::ValuesIn(romanCases),
                         [](const ::testing::TestParamInfo<RomanCase>& info) { return info.param.name; });

TEST(CoreFoundation, OtherEncodingsAreNotRead)
{
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "wake", 0x08000100), nullptr);
}

TEST(CoreFoundationDeathTest, ReleasingNullAborts)
{
    // The statement runs in a child process, so its abort does not end the test run.
    EXPECT_DEATH(CFRelease(nullptr), "");
}

// The power-management calls against a store and call log of the test's own.
class PowerManagement : public ::testing::Test {
protected:
    std::string store() const { return scratch.path("events"); }
    std::string calls() const { return readFile(scratch.path("calls")); }
    // Whether IOPMCopyScheduledPowerEvents hands out a list; releases it.
    bool listComesBack()
    {
        // A null result means there is no list and so nothing to release; passing it to CFRelease
        // would abort.
        CFArrayRef events = IOPMCopyScheduledPowerEvents();
        if (!events)
            return false;
        CFRelease(events);
        return true;
    }

    // Must be declared before the two settings, which take their paths from it. Members are
    // destroyed in reverse, so the environment is put back before the directory goes.
    Scratch scratch;
    EnvSetting eventsFile{"PM_EVENTS_FILE", scratch.path("events").c_str()};
    EnvSetting callLog{"PM_CALL_LOG", scratch.path("calls").c_str()};
};

TEST_F(PowerManagement, ListComesBackUnlessTheStoreIsSurelyEmpty)
{
    // No store file exists yet, which counts as empty just as the file with only a blank line does
    // next.
    EXPECT_FALSE(listComesBack());
    writeFile(store(), "\n");
    EXPECT_FALSE(listComesBack());
    writeFile(store(), "1800000000 me wake\n");
    EXPECT_TRUE(listComesBack());
    // A store that cannot be parsed is not taken for an empty one.
    writeFile(store(), "junk\n");
    EXPECT_TRUE(listComesBack());
    // Each of the four calls is logged, whether or not it gave a list.
    EXPECT_EQ(calls(), "copy\ncopy\ncopy\ncopy\n");
}

TEST_F(PowerManagement, ScheduleAcceptsKnownTypesOnly)
{
    CFDateRef date = CFDateCreate(kCFAllocatorDefault, 1800000000);
    CFStringRef id = CFStringCreateWithCString(kCFAllocatorDefault, "me", kCFStringEncodingMacRoman);
    // Each type is booked and then cancelled, so the empty store at the end shows that every
    // cancel found its event. The time is a multiple of 30 and would come through rounding
    // unchanged.
    for (const char* known : {"wake", "wakepoweron", "poweron", "sleep", "shutdown", "restart"}) {
        CFStringRef type = CFStringCreateWithCString(kCFAllocatorDefault, known, kCFStringEncodingMacRoman);
        EXPECT_EQ(IOPMSchedulePowerEvent(date, id, type), kIOReturnSuccess) << known;
        EXPECT_EQ(IOPMCancelScheduledPowerEvent(date, id, type), kIOReturnSuccess) << known;
        CFRelease(type);
    }
    // Type names are matched with their case, so "Wake" is refused although "wake" is known.
    for (const char* unknown : {"Wake", "nap", ""}) {
        CFStringRef type = CFStringCreateWithCString(kCFAllocatorDefault, unknown, kCFStringEncodingMacRoman);
        EXPECT_EQ(IOPMSchedulePowerEvent(date, id, type), kIOReturnBadArgument) << unknown;
        CFRelease(type);
    }
    EXPECT_EQ(readFile(store()), "");
    CFRelease(id);
    CFRelease(date);
}

TEST_F(PowerManagement, MissingOrUnusableArgumentsAreRefusedButLogged)
{
    CFDateRef date = CFDateCreate(kCFAllocatorDefault, 1800000000);
    CFDateRef never = CFDateCreate(kCFAllocatorDefault, std::numeric_limits<double>::infinity());
    CFStringRef id = CFStringCreateWithCString(kCFAllocatorDefault, "me", kCFStringEncodingMacRoman);
    CFStringRef noId = CFStringCreateWithCString(kCFAllocatorDefault, "", kCFStringEncodingMacRoman);
    CFStringRef type = CFStringCreateWithCString(kCFAllocatorDefault, "wake", kCFStringEncodingMacRoman);
    EXPECT_EQ(IOPMSchedulePowerEvent(nullptr, id, type), kIOReturnBadArgument);
    EXPECT_EQ(IOPMSchedulePowerEvent(never, id, type), kIOReturnBadArgument);
    EXPECT_EQ(IOPMSchedulePowerEvent(date, noId, type), kIOReturnBadArgument);
    EXPECT_EQ(IOPMCancelScheduledPowerEvent(date, nullptr, type), kIOReturnBadArgument);
    // The log shows what was asked and not what was accepted: a null argument appears as (null),
    // an endless time as inf, and the empty id as nothing between two spaces.
    EXPECT_EQ(calls(), "schedule (null) me wake\nschedule inf me wake\nschedule 1800000000  wake\n"
                       "cancel 1800000000 (null) wake\n");
    EXPECT_EQ(readFile(store()), "");
    // The casts give the list one element type, which the loop needs to release objects of
    // different kinds.
    for (CFTypeRef made : {CFTypeRef(date), CFTypeRef(never), CFTypeRef(id), CFTypeRef(noId), CFTypeRef(type)})
        CFRelease(made);
}

struct RulesCase {
    const char* version;    // PM_SYSTEM_VERSION, or null for unset
    PMRules rules;
};

// The rules change between 10.10.5 and 10.11, so the parts must be compared as numbers: read as
// text or as a decimal, 10.9 would come after 10.11. A version that is unset, empty or not a
// number gets the newer rules.
const RulesCase rulesCases[] = {
    {"10.6", PMRules::roundsAndRefusesSoon},
    {"10.9", PMRules::roundsAndRefusesSoon},
    {"10.10.5", PMRules::roundsAndRefusesSoon},
    {"10.11", PMRules::dropsPast},
    {"10.15.7", PMRules::dropsPast},
    {"11.0", PMRules::dropsPast},
    {"14", PMRules::dropsPast},
    {nullptr, PMRules::dropsPast},
    {"", PMRules::dropsPast},
    {"mavericks", PMRules::dropsPast},
};

TEST(SystemVersion, PicksTheRules)
{
    for (const RulesCase& c : rulesCases) {
        // Lives for one round of the loop, so each row starts from the outer environment.
        EnvSetting version("PM_SYSTEM_VERSION", c.version);
        EXPECT_EQ(pmRules(), c.rules) << (c.version ? c.version : "unset");
    }
}

// Makes a date, an id and a type for the calls, released when the test ends.
class Request {
public:
    // All three objects must be created, because the destructor releases each of them and
    // CFRelease aborts on null. Used as a temporary, a Request lives until its call has returned.
    Request(double time, const char* id = "me", const char* type = "wake")
        : date(CFDateCreate(kCFAllocatorDefault, time)),
          myId(CFStringCreateWithCString(kCFAllocatorDefault, id, kCFStringEncodingMacRoman)),
          kind(CFStringCreateWithCString(kCFAllocatorDefault, type, kCFStringEncodingMacRoman))
    {
    }
    ~Request()
    {
        for (CFTypeRef made : {CFTypeRef(date), CFTypeRef(myId), CFTypeRef(kind)})
            CFRelease(made);
    }
    // Copies would share the three objects and release them twice.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    IOReturn schedule() const { return IOPMSchedulePowerEvent(date, myId, kind); }
    IOReturn cancel() const { return IOPMCancelScheduledPowerEvent(date, myId, kind); }

private:
    CFDateRef date;
    CFStringRef myId;
    CFStringRef kind;
};

TEST_F(PowerManagement, UpTo10_10TooSoonIsNotReadyAndTimesRoundDownTo30Seconds)
{
    EnvSetting version("PM_SYSTEM_VERSION", "10.10");
    // Cut to whole seconds, so that the times made from it print without a fraction and match the
    // expected text.
    const long now = static_cast<long>(CFAbsoluteTimeGetCurrent());
    EXPECT_EQ(Request(now - 100).schedule(), kIOReturnNotReady);
    EXPECT_EQ(Request(now + 10).schedule(), kIOReturnNotReady);
    EXPECT_EQ(readFile(store()), "");

    // Integer division rounds down to a multiple of 30: a time of 1000 gives 33 * 30 = 990.
    // Rounding takes off 29 seconds at most, so the event is still at least 46 seconds after now.
    const long kept = (now + 75) / 30 * 30;
    EXPECT_EQ(Request(now + 75).schedule(), kIOReturnSuccess);
    EXPECT_EQ(readFile(store()), std::to_string(kept) + " me wake\n");
    // Cancels with the unrounded time, which works only because cancel rounds as schedule does.
    EXPECT_EQ(Request(now + 75).cancel(), kIOReturnSuccess);
    EXPECT_EQ(readFile(store()), "");
}

TEST_F(PowerManagement, From10_11PastIsAcceptedThenDroppedWhenTheListIsRead)
{
    EnvSetting version("PM_SYSTEM_VERSION", "10.11");
    const long now = static_cast<long>(CFAbsoluteTimeGetCurrent());
    EXPECT_EQ(Request(now - 100).schedule(), kIOReturnSuccess);
    // Ten minutes ahead, so that this event does not turn into a past one while the test runs.
    EXPECT_EQ(Request(now + 600).schedule(), kIOReturnSuccess);
    EXPECT_EQ(readFile(store()), std::to_string(now - 100) + " me wake\n" + std::to_string(now + 600) + " me wake\n");

    // The event already past is gone from the list and from the store; the one ahead stays.
    EXPECT_TRUE(listComesBack());
    EXPECT_EQ(readFile(store()), std::to_string(now + 600) + " me wake\n");
    // Reading the list has already removed the event from the store, so there is nothing left to
    // cancel.
    EXPECT_EQ(Request(now - 100).cancel(), kIOReturnNotFound);

    // Alone, a past event leaves no list at all: the booking is lost without a word.
    EXPECT_EQ(Request(now - 50).schedule(), kIOReturnSuccess);
    // Takes away the only event ahead, leaving the past one alone in the store.
    EXPECT_EQ(Request(now + 600).cancel(), kIOReturnSuccess);
    EXPECT_FALSE(listComesBack());
    EXPECT_EQ(readFile(store()), "");
}

}
