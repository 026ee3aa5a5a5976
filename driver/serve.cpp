#include "driver/serve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Line n (1-based) of text as a whole non-negative number, with blanks
// around it allowed; -1 when the line is missing or holds anything else.
long LineNumber(const char* text, size_t length, int n) {
  size_t i = 0;
  for (int line = 1; line < n; ++line) {
    while (i < length && text[i] != '\n') ++i;
    if (i == length) return -1;
    ++i;
  }
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  long value = 0;
  int digits = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9' && digits < 9) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  if (digits == 0 || (i < length && text[i] != '\n')) return -1;
  return value;
}

}  // namespace

Door32 ParseDoor32(const char* text, size_t length, char* why, size_t why_size) {
  long comm = LineNumber(text, length, 1);
  long handle = LineNumber(text, length, 2);
  if (comm < 0 || handle < 0) {
    std::snprintf(why, why_size, "not a DOOR32.SYS file: lines 1 and 2 must be the comm type and the handle");
    return {DoorComm::Unusable, -1};
  }
  if (comm == 0) return {DoorComm::Local, -1};
  if (comm == 2) return {DoorComm::Telnet, static_cast<int>(handle)};
  std::snprintf(why, why_size, "comm type %ld is not supported (0 local and 2 telnet are)", comm);
  return {DoorComm::Unusable, -1};
}

bool EnterSessionDirectory(const char* dir, char* why, size_t why_size) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  char path[4096];
  for (int attempt = 1; attempt <= 100; ++attempt) {
    if (attempt == 1) {
      std::snprintf(path, sizeof path, "%s/%s-%ld", dir, stamp, static_cast<long>(getpid()));
    } else {
      std::snprintf(path, sizeof path, "%s/%s-%ld-%d", dir, stamp, static_cast<long>(getpid()), attempt);
    }
    // mkdir makes it or fails: never a directory another session made.
    if (mkdir(path, 0700) == 0) {
      if (chdir(path) == 0) return true;
      std::snprintf(why, why_size, "cannot enter %s: %s", path, std::strerror(errno));
      return false;
    }
    if (errno != EEXIST) break;
  }
  std::snprintf(why, why_size, "cannot make a directory in %s: %s", dir, std::strerror(errno));
  return false;
}
