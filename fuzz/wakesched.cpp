// wakesched's argument handling against the power-management stand-in. The input is the command
// line, one word a line, up to the first NUL byte; the bytes after it are the store of scheduled
// events as the run finds it. Store and call log live in a private directory.
#include "harness.h"
#include "pmstore.h"
#include "wakesched.h"

#include <CoreFoundation/CoreFoundation.h>

namespace {

constexpr std::size_t maxWords = 8;

std::string work, store, callLog;

void removeWork()
{
    for (const std::string& file : {store, store + ".lock", callLog})
        unlink(file.c_str());
    rmdir(work.c_str());
}

// The whole of a file; empty when there is none.
std::string readFile(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return text;
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        text.append(block, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Whether events hold event.
bool has(const std::vector<PowerEvent>& events, const PowerEvent& event)
{
    for (const PowerEvent& e : events)
        if (e == event)
            return true;
    return false;
}

// Whether text is plain ASCII, which Mac OS Roman and UTF-8 write alike.
bool ascii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The status the arguments decide before the platform is asked; -1 when they ask it.
int argumentStatus(const std::vector<std::string>& words)
{
    if (words.size() != 5)
        return 1;
    // A time or an id over 63 characters, or a type over 31, is refused rather than cut.
    if (words[2].size() > 63 || words[3].size() > 63 || words[4].size() > 31)
        return 5;
    if (words[4].empty())
        return 2;
    if (words[2].empty())
        return 3;
    if (words[3].empty())
        return 4;
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    work = privateDir("wakesched-fuzz");
    store = work + "/pm-events";
    callLog = work + "/calls";
    setenv("PM_EVENTS_FILE", store.c_str(), 1);
    setenv("PM_CALL_LOG", callLog.c_str(), 1);
    std::atexit(removeWork);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Command command("wakesched", maxWords, data, size);
    const std::vector<std::string>& words = command.words;
    std::vector<char*> argv = command.argv();
    const std::string storeText(reinterpret_cast<const char*>(command.rest), command.restSize);

    unlink(callLog.c_str());
    unlink(store.c_str());
    if (!storeText.empty())
        check(writeFile(store.c_str(), command.rest, command.restSize), "the store is written");
    std::vector<PowerEvent> before;
    const IOReturn readable = readEvents(store, before);

    // The run's own clock lies between these two readings.
    const double startedAt = CFAbsoluteTimeGetCurrent();
    const Outcome outcome = wakesched(static_cast<int>(words.size()), argv.data());
    const double endedAt = CFAbsoluteTimeGetCurrent();
    const int status = outcome.status;

    const std::string calls = readFile(callLog);
    const int decided = argumentStatus(words);
    if (decided >= 0) {
        check(status == decided, "the status of the arguments");
        check(outcome.rule != nullptr, "a refusal names its rule");
        check(calls.empty(), "the platform is not asked about bad arguments");
        check(readFile(store) == storeText, "the store is untouched");
        return 0;
    }

    // The date comes from the time as strtod reads it; the id and the type go on unchanged.
    const PowerEvent event = {std::strtod(words[2].c_str(), nullptr), words[3], words[4]};
    const long mode = std::strtol(words[1].c_str(), nullptr, 10);
    // A schedule less than 30 s ahead is refused before the platform is asked; a time on the edge of
    // the run's clock may go either way.
    if (mode == 1 && event.time >= startedAt + 30 && event.time < endedAt + 30)
        return 0;
    if (mode == 1 && !(event.time >= startedAt + 30)) {
        check(status == static_cast<int>(kIOReturnNotReady), "a wake-up too soon is refused as not ready");
        check(outcome.rule != nullptr, "a refusal names its rule");
        check(calls.empty(), "the platform is not asked about a wake-up too soon");
        check(readFile(store) == storeText, "the store is untouched");
        return 0;
    }

    // The platform drops the events already past when it lists them; one on the edge of the run's clock
    // may go either way.
    std::vector<PowerEvent> live;
    for (const PowerEvent& e : before) {
        if (e.time >= startedAt && e.time < endedAt)
            return 0;
        if (e.time >= endedAt)
            live.push_back(e);
    }
    const std::string request = timeText(event.time) + ' ' + fieldText(event.id) + ' ' + fieldText(event.type) + '\n';
    const bool anyScheduled = readable != kIOReturnSuccess || !live.empty();
    const bool cancels = anyScheduled && mode == 0;
    const bool schedules = !cancels && mode == 1;
    const std::string want = std::string("copy\n") + (cancels ? "cancel " + request : schedules ? "schedule " + request : "");
    // An id or a type beyond ASCII reaches the platform converted from Mac OS Roman.
    const bool plain = ascii(event.id) && ascii(event.type);
    if (plain)
        check(calls == want, "the platform calls the mode asks for");
    else
        check(calls.compare(0, 5, "copy\n") == 0 && (calls.size() > 5) == (cancels || schedules),
              "the platform calls the mode asks for");
    check(outcome.rule == nullptr, "the platform's answer names no rule");
    if (!cancels && !schedules)
        check(status == 0, "status 0 when no request is made");

    // Nothing still ahead is lost: a request changes at most its own event.
    if (readable != kIOReturnSuccess) {
        check(readFile(store) == storeText, "a store that cannot be read is left as it was");
        return 0;
    }
    std::vector<PowerEvent> after;
    check(readEvents(store, after) == kIOReturnSuccess, "the store stays readable");
    if (status != 0) {
        check(after == live, "a failed request leaves the events ahead as they were");
        return 0;
    }
    for (const PowerEvent& e : live)
        check(has(after, e) || (cancels && e == event), "no other event is lost");
    if (schedules && plain)
        check(has(after, event), "a scheduled event is in the store");
    return 0;
}
