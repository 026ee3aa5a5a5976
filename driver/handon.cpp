#include "driver/handon.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Every descriptor from 3 on is closed when the program starts (the error
// pipe stays open until then).
void CloseOnExecFrom3() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  rlimit limit{};
  long most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                  ? static_cast<long>(limit.rlim_cur)
                  : 65536;
  for (long fd = 3; fd < most; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartProgram(const char* program, char* const* argv, char* const* envp, int error_pipe) {
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    int e = errno;
    if (write(error_pipe, &e, sizeof e) < 0) {
      // the parent then sees the pipe close with nothing in it
    }
    _exit(127);
  }
  CloseOnExecFrom3();
  execve(program, argv, envp);
  int e = errno;
  if (write(error_pipe, &e, sizeof e) < 0) {
    // nothing more can be said
  }
  _exit(127);
}

timespec Until(int64_t deadline_ms) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t left = deadline_ms - (int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000);
  if (left < 0) left = 0;
  return timespec{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
}

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Our environment, with the given names replaced by the given values.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string& mine : environment) {
      size_t name = mine.find('=') + 1;
      replaced = replaced || std::strncmp(*e, mine.c_str(), name) == 0;
    }
    if (!replaced) env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), environment.begin(), environment.end());
  return env_text;
}

// Starts the program with the file as its one argument. Returns its process
// (-1 if there is none) and, in why, what kept it from running ("" if it runs).
pid_t Launch(const char* program, const std::string& file, std::vector<std::string> env_text, std::string& why) {
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string program_text = program, file_text = file;
  char* argv[] = {&program_text[0], &file_text[0], nullptr};
  int error_pipe[2];
  pid_t pid = -1;
  if (pipe2(error_pipe, O_CLOEXEC) == 0) {
    pid = fork();
    if (pid == 0) StartProgram(program, argv, envp.data(), error_pipe[1]);
    close(error_pipe[1]);
    int e = 0;
    ssize_t n;
    do {
      n = read(error_pipe[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(error_pipe[0]);
    if (pid > 0 && n == sizeof e) why = std::string("cannot run: ") + std::strerror(e);
  }
  if (pid < 0) why = std::string("cannot run: ") + std::strerror(errno);
  return pid;
}

// Waits for the program to end: at the time limit or a stop signal it is sent
// SIGTERM, and SIGKILL after the grace time. Returns its wait status; why says
// "stopped" or "killed after N s" when it was ended.
int AwaitEnd(pid_t pid, const sigset_t& wait_for, int limit_ms, std::string& why) {
  // 0: running; 1: sent SIGTERM; 2: sent SIGKILL.
  int ending = 0;
  int64_t deadline = NowMs() + limit_ms;
  int status = 0;
  while (true) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    timespec left = Until(deadline);
    int sig = ending == 2 ? sigwaitinfo(&wait_for, nullptr) : sigtimedwait(&wait_for, nullptr, &left);
    bool stop = sig > 0 && sig != SIGCHLD;
    bool late = sig < 0 && errno == EAGAIN;
    if (stop && ending == 0) why = "stopped";
    if (late && ending == 0) why = "killed after " + std::to_string(limit_ms / 1000) + " s";
    if ((stop || late) && ending == 0) {
      kill(-pid, SIGTERM);
      ending = 1;
      deadline = NowMs() + HandOnGraceMilliseconds;
    } else if (late && ending == 1) {
      kill(-pid, SIGKILL);
      ending = 2;
    }
  }
  if (ending > 0) kill(-pid, SIGKILL);  // what of its group is left
  return status;
}

std::string HowItEnded(int status) {
  return WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                           : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::string HandOn(const char* program, const std::string& file, const std::vector<std::string>& environment,
                   int limit_ms, const sigset_t& stop_signals) {
  // SIGCHLD and the stop signals are waited for, not handled.
  struct sigaction child_default {}, old_child {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  sigaction(SIGCHLD, &child_default, &old_child);
  sigset_t wait_for = stop_signals, old_mask;
  sigaddset(&wait_for, SIGCHLD);
  sigprocmask(SIG_BLOCK, &wait_for, &old_mask);

  std::string why;
  pid_t pid = Launch(program, file, ProgramEnvironment(environment), why);
  if (pid > 0) {
    int status = AwaitEnd(pid, wait_for, limit_ms, why);
    if (why.empty()) why = HowItEnded(status);
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGCHLD, &old_child, nullptr);
  return why;
}
