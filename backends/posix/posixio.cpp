#include "backends/posix/posixio.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "backends/clock/clock.h"

// Signal handlers only note the signal and write a byte into a pipe that
// every wait polls together with the input; the waits act on the notes.

volatile sig_atomic_t SigBreak = 0;
volatile sig_atomic_t SigWinch = 0;
volatile sig_atomic_t SigTstp = 0;
volatile sig_atomic_t SigCont = 0;

namespace {

int WakePipe[2] = {-1, -1};

// Ended by default, without a fault; and the real-time signals beside them.
constexpr int TerminatingSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                      SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT, SIGIO};
constexpr int EventSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Which signals carry our note handler (those not ignored at the start).
bool Noted[NSIG];
struct sigaction OldActions[NSIG];
struct sigaction OldPipeAction;

void OnSignal(int sig) {
  int saved = errno;
  switch (sig) {
    case SIGWINCH: SigWinch = 1; break;
    case SIGTSTP: SigTstp = 1; break;
    case SIGCONT: SigCont = 1; break;
    default: SigBreak = sig; break;
  }
  if (WakePipe[1] >= 0) {
    char b = 0;
    if (write(WakePipe[1], &b, 1) < 0) {
      // the pipe is full: a wake-up is already waiting
    }
  }
  errno = saved;
}

}  // namespace

bool SignalNotesStart() {
  if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  SigBreak = SigWinch = SigTstp = SigCont = 0;
  struct sigaction note {};
  note.sa_handler = OnSignal;
  sigemptyset(&note.sa_mask);
  note.sa_flags = 0;  // no SA_RESTART: a blocked call returns and the wait looks at the note
  auto take = [&](int sig, bool unless_ignored) {
    Noted[sig] = false;
    if (sigaction(sig, nullptr, &OldActions[sig]) != 0) return;
    if (unless_ignored && OldActions[sig].sa_handler == SIG_IGN) return;
    Noted[sig] = sigaction(sig, &note, nullptr) == 0;
  };
  for (int sig : TerminatingSignals) take(sig, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig, true);
  for (int sig : EventSignals) take(sig, false);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &OldPipeAction);
  return true;
}

void SignalNotesStop() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (Noted[sig]) sigaction(sig, &OldActions[sig], nullptr);
    Noted[sig] = false;
  }
  sigaction(SIGPIPE, &OldPipeAction, nullptr);
  close(WakePipe[0]);
  close(WakePipe[1]);
  WakePipe[0] = WakePipe[1] = -1;
}

sigset_t TerminatingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  auto add = [&set](int sig) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
  };
  for (int sig : TerminatingSignals) add(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig);
  return set;
}

void DrainWakePipe() {
  char buf[64];
  while (WakePipe[0] >= 0 && read(WakePipe[0], buf, sizeof buf) > 0) {
  }
}

long WaitAndRead(int in_fd, bool read_input, int64_t deadline, uint8_t* bytes, size_t cap, bool* sending_ended) {
  pollfd fds[2];
  fds[0] = pollfd{WakePipe[0], POLLIN, 0};
  int nfds = 1;
  if (read_input) fds[nfds++] = pollfd{in_fd, POLLIN | POLLRDHUP, 0};
  timespec timeout{};
  timespec* t = nullptr;
  if (deadline >= 0) {
    int64_t left = deadline - MonotonicNow();
    if (left < 0) left = 0;
    timeout.tv_sec = static_cast<time_t>(left / 1000000000);
    timeout.tv_nsec = static_cast<long>(left % 1000000000);
    t = &timeout;
  }
  int r = ppoll(fds, static_cast<nfds_t>(nfds), t, nullptr);
  if (r > 0 && (fds[0].revents & POLLIN) != 0) DrainWakePipe();
  if (r <= 0 || !read_input || fds[1].revents == 0) return ReadNothing;
  if (fds[1].revents & (POLLERR | POLLNVAL)) return ReadBroken;
  if ((fds[1].revents & POLLRDHUP) != 0 && sending_ended != nullptr) *sending_ended = true;
  ssize_t n = read(in_fd, bytes, cap);
  if (n == 0) return ReadEnded;
  if (n < 0) return errno == EINTR || errno == EAGAIN ? ReadNothing : ReadBroken;
  return static_cast<long>(n);
}

namespace {

// One write that never blocks on a socket; on anything else (a terminal, a
// pipe) a plain write, which may block until a signal comes. Once a break
// is noted it must not block again (the signal that woke it came once):
// then it is made non-blocking for the one call.
ssize_t WriteSome(int fd, const char* bytes, size_t length) {
  ssize_t n = send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0 || errno != ENOTSOCK) return n;
  if (SigBreak == 0) return write(fd, bytes, length);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return write(fd, bytes, length);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  n = write(fd, bytes, length);
  int saved = errno;
  fcntl(fd, F_SETFL, flags);
  errno = saved;
  return n;
}

}  // namespace

bool WriteAll(int out_fd, const char* bytes, size_t length, int64_t stall_ns) {
  int64_t progress = MonotonicNow();
  int64_t break_seen = -1;
  while (length > 0) {
    ssize_t n = WriteSome(out_fd, bytes, length);
    int64_t now = MonotonicNow();
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
      progress = now;
      continue;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return false;  // gone: EIO after a hang-up, EPIPE, a reset
    }
    // The other end takes nothing for now: wait for room, a signal, or
    // the end of its patience.
    if (SigBreak != 0 && break_seen < 0) break_seen = now;
    int64_t until = progress + stall_ns;
    if (break_seen >= 0) {
      int64_t grace = (break_seen > progress ? break_seen : progress) + int64_t{BreakWriteGraceMilliseconds} * 1000000;
      if (grace < until) until = grace;
    }
    if (now >= until) return false;
    pollfd fds[2] = {pollfd{out_fd, POLLOUT, 0}, pollfd{WakePipe[0], POLLIN, 0}};
    int64_t left = until - now;
    timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    if (ppoll(fds, WakePipe[0] >= 0 ? 2 : 1, &timeout, nullptr) > 0 && (fds[1].revents & POLLIN) != 0) {
      DrainWakePipe();  // the note itself stays for the waits
    }
  }
  return true;
}

bool OutputQueued(int out_fd) {
  int queued = 0;
  if (ioctl(out_fd, TIOCOUTQ, &queued) == 0 && queued > 0) return true;
  pollfd p{out_fd, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) == 0;
}

bool InputWaiting(int in_fd) {
  int unread = 0;
  return ioctl(in_fd, FIONREAD, &unread) == 0 && unread > 0;
}
