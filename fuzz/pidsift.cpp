// A whole pidsift run, in process, in a private directory. The input is the command line, one word a
// line, up to the first NUL byte; the bytes after it stand for the recording, in.ts (see recordingOf).
// A '/' stays only as the end of a "./" (not of a "../"); every other becomes '_', so no name can lead
// out of the directory, while a name can still grow to any length as ./././name. Standard input is
// the recording too, so that "-i -" reads it and never the fuzzer's own input.
#include "harness.h"
#include "keystart.h"
#include "readahead.h"
#include "run.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr char recordingName[] = "in.ts";
constexpr std::size_t maxWords = 24;
// Past the reader's blocks and the writer's, a few times.
constexpr std::size_t maxRecording = 400 * 1024;

std::string work;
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

void removeWork()
{
    if (chdir(work.c_str()) == 0)
        empty();
    rmdir(work.c_str());
}

// The files the run wrote, and their bytes.
struct Outputs {
    int files = 0;
    off_t bytes = 0;
};

Outputs outputs()
{
    Outputs found;
    DIR* dir = opendir(".");
    check(dir != nullptr, "the working directory lists");
    while (const dirent* entry = readdir(dir)) {
        struct stat st;
        if (std::strcmp(entry->d_name, recordingName) != 0 && stat(entry->d_name, &st) == 0 && S_ISREG(st.st_mode)) {
            found.files++;
            found.bytes += st.st_size;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    work = privateDir("pidsift-fuzz");
    home = open(".", O_RDONLY | O_DIRECTORY);
    check(home >= 0, "the fuzzer's directory");
    std::atexit(removeWork);
    // Every input in the caller's thread: a thread an input would grow the sanitizers' records
    // of threads without end (the stress run reads ahead in threads, a process a run).
    ReadAhead::threads = false;
    // The usage text and getopt's complaints would only flood the fuzzer's log.
    const int null = open("/dev/null", O_WRONLY);
    check(null >= 0 && dup2(null, STDOUT_FILENO) >= 0, "standard output to /dev/null");
    close(null);
    opterr = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Command command("pidsift", maxWords, data, size);
    for (std::string& word : command.words)
        for (std::size_t k = 0; k < word.size(); k++)
            if (word[k] == '/' && !(k >= 1 && word[k - 1] == '.' && (k == 1 || word[k - 2] != '.')))
                word[k] = '_';
    std::vector<char*> argv = command.argv();

    check(chdir(work.c_str()) == 0, "into the private directory");
    empty();
    const std::vector<uint8_t> recording = recordingOf(command.rest, command.restSize, maxRecording);
    check(writeFile(recordingName, recording.data(), recording.size()), "the recording is written");
    const int asInput = open(recordingName, O_RDONLY);
    check(asInput >= 0 && dup2(asInput, STDIN_FILENO) >= 0, "standard input is the recording");
    close(asInput);

    const int status = pidsift(static_cast<int>(command.words.size()), argv.data());

    check(status >= 0 && status <= 6, "an exit status of the table");
    check(holds(recordingName, recording.data(), recording.size()), "the recording is untouched");
    const Outputs written = outputs();
    // Each packet of the recording goes into one output file at most once. Rewritten tables are packed
    // anew: a damaged input packet may end a section's packet and start another, beside full ones; with
    // -k a piece after the first opens with copies of the tables.
    bool rewriting = false, keyFrames = false;
    for (const std::string& word : command.words)
        for (std::size_t k = 1; word[0] == '-' && k < word.size() && std::strchr("efFkrn", word[k]) != nullptr; k++) {
            rewriting = rewriting || word[k] == 'r' || word[k] == 'n';
            keyFrames = keyFrames || word[k] == 'k';
            if (word[k] == 'n')
                break;   // the rest is its value
        }
    const off_t copies = keyFrames && written.files > 1
                             ? static_cast<off_t>(written.files - 1) * KeyFrameStart::maxStartBytes
                             : 0;
    const off_t most = static_cast<off_t>(recording.size()) * (rewriting ? 3 : 1) + copies;
    check(written.bytes <= most, "no packet is written twice");
    // These statuses end the run before the output pass (a full device cannot occur here).
    if (status == 1 || status == 3 || status == 4 || status == 5 || status == 6)
        check(written.files == 0, "no output file before the output pass");
    check(fchdir(home) == 0, "back to the fuzzer's directory");
    return 0;
}
