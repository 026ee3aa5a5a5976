#pragma once
// Handing a finished application on (--on-complete): the sysop's program
// runs once the session is over, with the file's path as its only argument.
#include <csignal>
#include <string>
#include <vector>

// How long the program may take, and how long it then has to end after
// SIGTERM before SIGKILL.
constexpr int HandOnMilliseconds = 60000;
constexpr int HandOnGraceMilliseconds = 2000;

// Runs program (a path, no shell, no search) with file as its argument and
// the environment plus environment (NAME=value each, replacing any of the
// same name). Its standard input is /dev/null, its output goes to this
// process's standard error, it inherits no other descriptor, and it runs in
// a process group of its own with no signal blocked. It is ended (SIGTERM to
// its group, SIGKILL after the grace) after limit_ms, or at once when one of
// stop_signals arrives meanwhile (the caller has them blocked; one taken here
// is consumed). Returns how it ended, for the log: "0" (its exit status),
// "3", "signal 9", "killed after 60 s", "stopped" or
// "cannot run: No such file or directory".
std::string HandOn(const char* program, const std::string& file, const std::vector<std::string>& environment,
                   int limit_ms, const sigset_t& stop_signals);
