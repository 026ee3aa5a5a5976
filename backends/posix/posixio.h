#pragma once
// What every backend on file descriptors shares (the terminal's, the
// socket's): the signals that only leave a note, a pipe that wakes the waits
// when one arrives, a wait that reads what comes in, and a write that waits
// for the other end to take everything.
//
// Every signal whose default action ends the process without a fault
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time
// signals, ...) is Ctrl-Break, unless the program was started with it
// ignored; SIGWINCH, SIGTSTP and SIGCONT are noted for the terminal. SIGPIPE
// is ignored: a write to a terminal or connection that is gone fails
// instead. One set of notes per process.
#include <csignal>
#include <cstddef>
#include <cstdint>

// The number of the last signal that is Ctrl-Break, 0 before any.
extern volatile sig_atomic_t SigBreak;
extern volatile sig_atomic_t SigWinch;
extern volatile sig_atomic_t SigTstp;
extern volatile sig_atomic_t SigCont;

// Makes the wake pipe, clears the notes and installs the handlers; false
// (errno set) when the pipe cannot be made. SignalNotesStop gives the
// handlers back.
bool SignalNotesStart();
void SignalNotesStop();
// Takes the wake-ups out of the pipe (the notes stay).
void DrainWakePipe();
// The signals that are Ctrl-Break (those not ignored now), for a program
// that blocks them around what must not be cut short.
sigset_t TerminatingSignalSet();

// What WaitAndRead found.
constexpr long ReadNothing = 0;  // the deadline passed or a signal woke it
constexpr long ReadEnded = -1;   // end of input: the other end sends no more
constexpr long ReadBroken = -2;  // the descriptor is gone (a reset, a hang-up, closed)
// Sleeps until a signal arrives, the deadline passes (monotonic ns, -1:
// none) or, when read_input, in_fd has input; then reads at most cap bytes
// into bytes. Returns their number, or one of the three above. On a socket,
// *sending_ended (when given) becomes true once the other end has shut its
// sending side, even while what it sent before is still unread. The
// wake-ups it finds in the pipe it takes out (so nothing else need look
// there between waits: the notes tell what happened).
long WaitAndRead(int in_fd, bool read_input, int64_t deadline, uint8_t* bytes, size_t cap,
                 bool* sending_ended = nullptr);

// Once the run is being ended (a break noted), a write that takes nothing
// for this long is given up.
constexpr int BreakWriteGraceMilliseconds = 500;

// Writes all of it to out_fd, waiting while the other end takes it slowly.
// False when the other end is gone (EIO, EPIPE, a reset), took nothing for
// stall_ns, or took nothing for BreakWriteGraceMilliseconds once a break is
// noted (a partial write counts as progress). On a socket no write blocks:
// a signal always gets through to the wait.
bool WriteAll(int out_fd, const char* bytes, size_t length, int64_t stall_ns);

// The other end has not yet taken what was written before.
bool OutputQueued(int out_fd);

// Bytes wait unread on in_fd.
bool InputWaiting(int in_fd);
