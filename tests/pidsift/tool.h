#pragma once
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

// How to start the built tool.
struct ToolRun {
    ToolRun(std::vector<std::string> words = {}) : args(std::move(words)) {}

    std::vector<std::string> args;
    int input = -1;        // its standard input: this descriptor, or /dev/null
    int output = -1;       // its standard output: this descriptor, or /dev/null
    int errors = -1;       // its standard error: this descriptor, or /dev/null
    std::string tmpDir;    // TMPDIR, when not empty
    off_t fileLimit = 0;   // when not 0, the bytes it may write to a file: a write past them fails (EFBIG)
};

// The argument vector of the built tool with args, for exec or for the in-process entry point;
// it points into args, which must outlive it.
inline std::vector<char*> toolArgv(const std::vector<std::string>& args)
{
    std::vector<char*> argv = {const_cast<char*>(PIDSIFT_BINARY)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts the built tool; its process id, or -1.
inline pid_t startTool(const ToolRun& run)
{
    std::vector<char*> argv = toolArgv(run.args);
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (run.tmpDir.empty() || std::string(*e).rfind("TMPDIR=", 0) != 0)
            env.push_back(*e);
    if (!run.tmpDir.empty())
        env.push_back("TMPDIR=" + run.tmpDir);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, run.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (run.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, run.output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (run.errors >= 0)
        posix_spawn_file_actions_adddup2(&actions, run.errors, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child inherits the limit, and SIGXFSZ ignored, so that the write fails rather than kills it.
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    void (*xfsz)(int) = SIG_DFL;
    if (run.fileLimit > 0) {
        struct rlimit limit = {static_cast<rlim_t>(run.fileLimit), before.rlim_max};
        xfsz = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    pid_t child;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (run.fileLimit > 0) {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, xfsz);
    }
    return spawned == 0 ? child : -1;
}

// Waits for a started tool: its exit status, or -1 when it did not exit normally.
inline int waitTool(pid_t child)
{
    int status;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline int runTool(const std::vector<std::string>& args)
{
    return waitTool(startTool({args}));
}

// Everything written to a temporary file, which is closed.
inline std::string textOf(FILE* file)
{
    std::string text;
    std::rewind(file);
    for (int c; (c = std::getc(file)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

// Runs the built tool with args (and a limit on the size of the files it writes, when not 0): its exit
// status, and what it wrote to standard error in *errors.
inline int runTool(const std::vector<std::string>& args, std::string* errors, off_t fileLimit = 0)
{
    FILE* file = std::tmpfile();
    ToolRun run(args);
    run.fileLimit = fileLimit;
    run.errors = file ? fileno(file) : -1;
    const int status = waitTool(startTool(run));
    *errors = file ? textOf(file) : "";
    return status;
}

// Expects errors to be exactly line and its newline, or nothing when line is empty; a line ending
// in '*' stands for itself up to the star, followed by some words.
inline void expectLine(const std::string& errors, const std::string& line, const std::string& what)
{
    if (line.empty()) {
        EXPECT_EQ(errors, "") << what;
    } else if (line.back() == '*') {
        const std::string start = line.substr(0, line.size() - 1);
        EXPECT_EQ(errors.rfind(start, 0), 0u) << what << ": " << errors;
        EXPECT_GT(errors.size(), start.size() + 1) << what;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << what << ": one line";
    } else {
        EXPECT_EQ(errors, line + "\n") << what;
    }
}
