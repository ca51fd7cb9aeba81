/*
 * Runs child programs through one fork-and-exec helper, with output going to a file (spawn) or
 * into a string (capture). A pid from spawn has to be handed to waitExit or stop, which reap it,
 * while capture reaps its own child. Exit states pass through statusOf, so callers see an exit
 * code or a negative constant.
 */
#include "session.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace session {

namespace {

// The argument vector of a program, as exec takes it.
std::vector<char *> argumentsOf(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Forks a child that dies with this process, reads nothing, writes to `out` and `err` and runs the program.
pid_t start(const std::vector<std::string> &argv, int out, int err, int deathSignal)
{
    // Built before the fork because it allocates; the pointers borrow argv's strings.
    std::vector<char *> args = argumentsOf(argv);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Between fork and exec only calls that are safe in a child of a threaded process.
    int in = open("/dev/null", O_RDONLY);
    // The death signal covers only a parent that dies after prctl, so getppid catches one that
    // died earlier.
    if (prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != parent || in < 0 || dup2(in, 0) < 0 ||
        dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(127);
    execvp(args[0], args.data());
    // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
}

int statusOf(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : killedBySignal;
}

}  // namespace

pid_t spawn(const std::vector<std::string> &argv, const std::string &output, int deathSignal)
{
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
        return -1;
    pid_t pid = start(argv, out, out, deathSignal);
    close(out);
    return pid;
}

int waitExit(pid_t pid, double seconds)
{
    int raw;
    if (pid <= 0)
        return killedBySignal;
    for (double waited = 0;; waited += 0.02) {
        pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid)
            return statusOf(raw);
        // Time is counted in sleeps: a limit of 0.05 polls at 0, 0.02, 0.04 and 0.06, then gives
        // up. A waitpid error also answers stillRunning.
        if (done < 0 || waited >= seconds)
            return stillRunning;
        usleep(20000);
    }
}

void stop(pid_t pid, double grace)
{
    // kill would take 0 or -1, the result of a failed spawn, as a whole group of processes.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (waitExit(pid, grace) == stillRunning) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string capture(const std::vector<std::string> &argv, int *status)
{
    int pipeEnds[2];
    std::string text;
    if (status)
        *status = killedBySignal;
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet < 0 || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        if (quiet >= 0)
            close(quiet);
        return text;
    }
    pid_t pid = start(argv, pipeEnds[1], quiet, SIGKILL);
    // While this copy of the write end stayed open, the read loop would never see the end.
    close(pipeEnds[1]);
    close(quiet);
    char buffer[4096];
    ssize_t n;
    // Drained before waitpid, since a child blocked on a full pipe would never exit.
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid && status)
        *status = statusOf(raw);
    return text;
}

}  // namespace session
