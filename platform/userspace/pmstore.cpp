#include "pmstore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for a time written without an exponent; the shortest text of any double, with one, needs 24 at the most.
constexpr size_t timeTextSize = 64;

// Whether a byte of an id or a type is written as an escape.
bool needsEscape(unsigned char c)
{
    return c <= ' ' || c == '\\' || c == 0x7F;
}

// Reads a field written by fieldText into out; false for a stray backslash or an escaped NUL.
bool parseField(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = text[i];
        if (c == '\0')
            return false;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (text.size() - i < 4)
            return false;
        int value = 0;
        for (size_t k = i + 1; k < i + 4; k++) {
            if (text[k] < '0' || text[k] > '7')
                return false;
            value = value * 8 + (text[k] - '0');
        }
        if (value == 0 || value > 0xFF)
            return false;
        out += static_cast<char>(value);
        i += 3;
    }
    return true;
}

// Writes all of text to fd; false on any failure.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes every missing directory above path, as mkdir -p does; false when one cannot be made.
bool makeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Replaces the store at path by events through a temporary file and a rename, so that a reader sees
// either the old store or the new one, whole; keeps the old store's permissions.
IOReturn replaceStore(const std::string& path, const std::vector<PowerEvent>& events)
{
    std::string text;
    for (const PowerEvent& event : events)
        text += eventLine(event) + '\n';
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return kIOReturnNotWritable;
    struct stat old;
    bool written = (stat(path.c_str(), &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0)
        && writeAll(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return kIOReturnNotWritable;
    }
    return kIOReturnSuccess;
}

// Applies edit to the events of the store at path while holding the store's lock, and writes them back
// when edit says it changed them. create: make the store's missing directories first.
template <class Edit>
IOReturn updateStore(const std::string& path, bool create, Edit edit)
{
    if (path.empty())
        return kIOReturnNotReadable;
    if (create && !makeParents(path))
        return kIOReturnNotWritable;
    // The lock lives in a file of its own: the store's own inode changes with every replace.
    std::string lockPath = path + ".lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return !create && errno == ENOENT ? kIOReturnNotFound : kIOReturnCannotLock;
    int locked;
    while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        close(lock);
        return kIOReturnCannotLock;
    }
    std::vector<PowerEvent> events;
    IOReturn result = readEvents(path, events);
    bool changed = false;
    if (result == kIOReturnSuccess)
        result = edit(events, changed);
    if (result == kIOReturnSuccess && changed)
        result = replaceStore(path, events);
    close(lock);
    return result;
}

}

bool operator==(const PowerEvent& a, const PowerEvent& b)
{
    return a.time == b.time && a.id == b.id && a.type == b.type;
}

std::string storePath()
{
    const char* file = getenv("PM_EVENTS_FILE");
    if (file && *file)
        return file;
    // A relative XDG_STATE_HOME is to be ignored, as an unset one.
    const char* state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/tevra/pm-events";
    const char* home = getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !*home)
        return std::string();
    return std::string(home) + "/.local/state/tevra/pm-events";
}

std::string timeText(double time)
{
    char text[timeTextSize];
    auto written = std::to_chars(text, text + sizeof text, time, std::chars_format::fixed);
    if (written.ec != std::errc())
        written = std::to_chars(text, text + sizeof text, time);
    return std::string(text, written.ptr);
}

std::string fieldText(std::string_view field)
{
    std::string text;
    for (unsigned char c : field) {
        if (needsEscape(c)) {
            text += '\\';
            text += static_cast<char>('0' + (c >> 6));
            text += static_cast<char>('0' + ((c >> 3) & 7));
            text += static_cast<char>('0' + (c & 7));
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string eventLine(const PowerEvent& event)
{
    return timeText(event.time) + ' ' + fieldText(event.id) + ' ' + fieldText(event.type);
}

bool parseEventLine(std::string_view line, PowerEvent& event)
{
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    std::string_view time = line.substr(0, first);
    auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), event.time);
    if (error != std::errc() || end != time.data() + time.size() || !std::isfinite(event.time))
        return false;
    return parseField(line.substr(first + 1, second - first - 1), event.id) && !event.id.empty()
        && parseField(line.substr(second + 1), event.type) && !event.type.empty();
}

IOReturn readEvents(const std::string& path, std::vector<PowerEvent>& events)
{
    events.clear();
    if (path.empty())
        return kIOReturnNotReadable;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? kIOReturnSuccess : kIOReturnNotReadable;
    std::string text;
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return kIOReturnNotReadable;
        }
        text.append(block, static_cast<size_t>(n));
    }
    close(fd);
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Blank lines, as a hand edit may leave them, hold no event.
        if (line.empty())
            continue;
        PowerEvent event;
        if (!parseEventLine(line, event)) {
            events.clear();
            return kIOReturnBadMedia;
        }
        events.push_back(std::move(event));
    }
    return kIOReturnSuccess;
}

IOReturn addEvent(const std::string& path, const PowerEvent& event)
{
    return updateStore(path, true, [&](std::vector<PowerEvent>& events, bool& changed) {
        if (std::find(events.begin(), events.end(), event) != events.end())
            return kIOReturnSuccess;
        auto later = std::find_if(events.begin(), events.end(),
            [&](const PowerEvent& e) { return e.time > event.time; });
        events.insert(later, event);
        changed = true;
        return kIOReturnSuccess;
    });
}

IOReturn removeEvent(const std::string& path, const PowerEvent& event)
{
    return updateStore(path, false, [&](std::vector<PowerEvent>& events, bool& changed) {
        auto kept = std::remove(events.begin(), events.end(), event);
        if (kept == events.end())
            return kIOReturnNotFound;
        events.erase(kept, events.end());
        changed = true;
        return kIOReturnSuccess;
    });
}

IOReturn removeEventsBefore(const std::string& path, double time)
{
    return updateStore(path, false, [&](std::vector<PowerEvent>& events, bool& changed) {
        auto kept = std::remove_if(events.begin(), events.end(), [&](const PowerEvent& e) { return e.time < time; });
        changed = kept != events.end();
        events.erase(kept, events.end());
        return kIOReturnSuccess;
    });
}

PMRules pmRules()
{
    const char* version = getenv("PM_SYSTEM_VERSION");
    if (!version || !*version)
        return PMRules::dropsPast;
    char* end;
    long major = strtol(version, &end, 10);
    long minor = *end == '.' ? strtol(end + 1, nullptr, 10) : 0;
    if (end == version)
        return PMRules::dropsPast;
    return major < 10 || (major == 10 && minor <= 10) ? PMRules::roundsAndRefusesSoon : PMRules::dropsPast;
}

void logCall(const std::string& line)
{
    const char* log = getenv("PM_CALL_LOG");
    if (!log || !*log)
        return;
    // One write with O_APPEND keeps the lines of concurrent callers whole.
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The log only watches the calls: failing to write it does not fail them.
    writeAll(fd, line + '\n');
    close(fd);
}
