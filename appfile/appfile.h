#pragma once
// The application file: a header section from the main form, the role section
// appended after the role form, and the completion stamp. Each is one
// open-write-close cycle, so after each the file is complete up to it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

#include "forms/roletable.h"

// The file operations, replaceable so that tests can make any of them fail.
// They behave like the POSIX calls: -1 and errno on failure.
struct AppFileSystem {
  int (*create)(const char* name);  // write-only, emptied if it exists
  int (*append)(const char* name);  // write-only at the end; must exist
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*close)(int fd);
  time_t (*now)();
};

extern AppFileSystem AppFileOps;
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

void WriteHeaderSection();
void AppendRoleSection(Role role);
void StampCompletion();

// n as decimal, with one "0" in front of a single digit.
std::string TwoDigits(uint16_t n);

// "completed at HH:MM:SS on M/D/YYYY" for a broken-down local time.
std::string CompletionLine(const std::tm& local);
