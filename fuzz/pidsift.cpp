// A whole pidsift run, in process, in a private directory. The input is the command line, one word a
// line, up to the first NUL byte; the bytes after it are the recording, in.ts. Every '/' of a word
// becomes '_', so no name can lead out of the directory.
#include "check.h"
#include "run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char recordingName[] = "in.ts";
constexpr std::size_t maxWords = 24;

// In memory where the system offers it: the run writes and removes files at every input.
char workDir[] = "/dev/shm/pidsift-fuzz-XXXXXX";
char fallbackDir[] = "/tmp/pidsift-fuzz-XXXXXX";
const char* work = nullptr;
int home = -1;   // the fuzzer's own working directory

// Removes every file of the working directory.
void empty()
{
    DIR* dir = opendir(".");
    check(dir != nullptr, "the working directory lists");
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            check(unlink(entry->d_name) == 0, "an output file is removed");
    closedir(dir);
}

void removeWorkDir()
{
    if (chdir(work) == 0)
        empty();
    rmdir(work);
}

// Whether the file name holds exactly size bytes of data.
bool holds(const char* name, const uint8_t* data, std::size_t size)
{
    const int fd = open(name, O_RDONLY);
    if (fd < 0)
        return false;
    uint8_t block[4096];
    std::size_t at = 0;
    ssize_t n;
    bool same = true;
    while (same && (n = read(fd, block, sizeof block)) > 0) {
        same = at + static_cast<std::size_t>(n) <= size && std::memcmp(block, data + at, static_cast<std::size_t>(n)) == 0;
        at += static_cast<std::size_t>(n);
    }
    close(fd);
    return same && at == size;
}

// Bytes in the output files: each packet of the recording goes into one of them at most once.
off_t outputBytes()
{
    off_t total = 0;
    DIR* dir = opendir(".");
    while (const dirent* entry = readdir(dir)) {
        struct stat st;
        if (std::strcmp(entry->d_name, recordingName) != 0 && stat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode))
            total += st.st_size;
    }
    closedir(dir);
    return total;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    work = mkdtemp(workDir);
    if (work == nullptr)
        work = mkdtemp(fallbackDir);
    check(work != nullptr, "a private directory");
    home = open(".", O_RDONLY | O_DIRECTORY);
    check(home >= 0, "the fuzzer's directory");
    std::atexit(removeWorkDir);
    // The usage text and getopt's complaints would only flood the fuzzer's log.
    const int null = open("/dev/null", O_WRONLY);
    check(null >= 0 && dup2(null, STDOUT_FILENO) >= 0, "standard output to /dev/null");
    close(null);
    opterr = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const std::size_t argsSize = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
    const std::string args(reinterpret_cast<const char*>(data), argsSize);
    const uint8_t* recording = nul != nullptr ? nul + 1 : data + size;
    const std::size_t recordingSize = static_cast<std::size_t>(data + size - recording);

    std::vector<std::string> words = {"pidsift"};
    for (std::size_t from = 0; from <= args.size() && words.size() <= maxWords;) {
        std::size_t end = args.find('\n', from);
        if (end == std::string::npos)
            end = args.size();
        std::string word = args.substr(from, end - from);
        for (char& c : word)
            if (c == '/')
                c = '_';
        words.push_back(word);
        from = end + 1;
    }
    if (args.empty())
        words.pop_back();
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    check(chdir(work) == 0, "into the private directory");
    empty();
    const int fd = open(recordingName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(fd >= 0 && write(fd, recording, recordingSize) == static_cast<ssize_t>(recordingSize) && close(fd) == 0,
          "the recording is written");

    const int status = pidsift(static_cast<int>(words.size()), argv.data());

    check(status == 0 || status == 1 || status == 2 || status == 3 || status == 5 || status == 6,
          "an exit status of the table");
    check(holds(recordingName, recording, recordingSize), "the recording is untouched");
    check(outputBytes() <= static_cast<off_t>(recordingSize), "no packet is written twice");
    check(fchdir(home) == 0, "back to the fuzzer's directory");
    return 0;
}
