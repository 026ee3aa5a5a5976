#pragma once
// The application file: a header section from the main form, the role section
// appended after the role form, and the completion stamp. Each is one
// open-write-close cycle, so after each the file is complete up to it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

#include "questionnaire/answers.h"
#include "questionnaire/role.h"

// The file operations, replaceable so that tests can make any of them fail.
// They behave like the POSIX calls: -1 and errno on failure.
//
// Both opens take only a regular file, and never through a symbolic link
// (ELOOP): in a directory others may write, a link would let them choose
// where the answers go. They never wait on what they open: a FIFO without a
// reader fails at once (ENXIO), and a FIFO or a device that does open is
// refused (EPERM), as is a directory (EISDIR).
//
// The create also locks the file (flock, exclusive, without waiting) before
// it empties it: a run that finds it locked by another run writing the same
// file fails with EWOULDBLOCK and has changed nothing. The lock belongs to
// the descriptor's open file, so a duplicate of the descriptor keeps it after
// the descriptor itself is closed.
struct AppFileSystem {
  int (*create)(const char* name);  // write-only; made if missing, locked, then emptied
  int (*append)(const char* name);  // write-only at the end; must exist
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
  time_t (*now)();
};

extern const AppFileSystem PosixAppFileOps;

enum class AppFileOperation { Create, Append, Write, Close };

// The runtime-error code for a failed operation and its errno.
int AppFileErrorCode(AppFileOperation op, int error_number);

// Where each cycle's operations are reported in the runtime-error line:
// segment 1 the header section, 2 the role section, 3 the completion stamp;
// offset 01xx the create or open, 02LL the write of line LL, 0300 the close.
constexpr uint16_t HeaderSegment = 1;
constexpr uint16_t RoleSegment = 2;
constexpr uint16_t StampSegment = 3;

// The application file of one run: the name its role gave it, the
// descriptor of the cycle that has it open, and the one that holds the
// run's lock, never written.
struct AppFile {
  const AppFileSystem* ops = &PosixAppFileOps;
  char name[16] = {};
  int fd = -1;
  int lock = -1;
  uint16_t segment = 0;  // the cycle's, for the runtime-error line
};

// The three cycles. The header's create takes the lock; a duplicate of its
// descriptor, never written through, holds the lock until the stamp's close,
// so that a second run for the same role cannot empty or add to the file
// while this run is writing it (it fails with runtime error 5 at the
// header's create). Both descriptors are taken before the create makes or
// empties the file: without them the run ends with runtime error 4 and the
// file untouched; the later cycles need one each, the one the header gave
// back. Each append must open the file the header created: one that was
// removed or replaced in between is "not found" (error 2). A failure closes
// the file and drops the lock before the runtime error ends the run.
//
// The header holds the main form's answers, in the file the role names; the
// role section the role form's.
void WriteHeaderSection(AppFile& file, Role role, const Answers& main);
void AppendRoleSection(AppFile& file, Role role, const Answers& answers);
void StampCompletion(AppFile& file);

// Closes what a run left open: a run ended on the role form (by Ctrl-Break,
// say) still holds the lock.
void CloseAppFile(AppFile& file);

// n as decimal, with one "0" in front of a single digit.
std::string TwoDigits(uint16_t n);

// "completed at HH:MM:SS on M/D/YYYY" for a broken-down local time.
std::string CompletionLine(const std::tm& local);
