#ifndef GUARD_SESSION_H
#define GUARD_SESSION_H

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

// Processes of a test session: each one started here ends, by the signal given, when its starter ends.
namespace session {

// The exit status of a process, or one of these.
enum : int { stillRunning = -1, killedBySignal = -2 };

// Starts a program with this process's environment, its output going to the file `output`.
pid_t spawn(const std::vector<std::string> &argv, const std::string &output = "/dev/null", int deathSignal = SIGTERM);
// Waits at most `seconds` for the process to end and reaps it.
int waitExit(pid_t pid, double seconds);
// Ends a process by its id: SIGTERM, then SIGKILL if it is still there after `grace` seconds.
void stop(pid_t pid, double grace = 2);
// Runs a program to its end and gives back its standard output.
std::string capture(const std::vector<std::string> &argv, int *status = nullptr);

}  // namespace session

#endif
