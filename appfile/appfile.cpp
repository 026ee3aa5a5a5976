#include "appfile/appfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "questionnaire/answers.h"
#include "questionnaire/fields.h"

namespace {

// Closes fd and fails with error: -1, errno set.
int Refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

// Opens name write-only, not through a symbolic link and without blocking,
// and keeps it only if it is a regular file; then writes block as usual.
int OpenRegularFile(const char* name, int flags) {
  int fd = ::open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) return Refuse(fd, errno);
  if (!S_ISREG(st.st_mode)) return Refuse(fd, EPERM);
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return Refuse(fd, errno);
  return fd;
}

// Nothing in the file changes before the lock is taken: no O_TRUNC.
int PosixCreate(const char* name) {
  int fd = OpenRegularFile(name, O_CREAT);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) return Refuse(fd, errno);
  return fd;
}
int PosixAppend(const char* name) { return OpenRegularFile(name, O_APPEND); }
ssize_t PosixWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int PosixClose(int fd) { return ::close(fd); }
time_t PosixNow() { return ::time(nullptr); }

// The file is open only inside one of these cycles; `lock` holds the run's
// lock from the header's create to the stamp's close, and is never written.
struct AppFileHandle {
  char name[256];
  int fd;
  int lock;
  uint16_t segment;
};

AppFileHandle AppFile = {{0}, -1, -1, 0};

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void ReleaseLock() { CloseQuietly(AppFile.lock); }

// The test after every file operation: a failure closes the file and drops
// the lock (whatever that close says, the first error is the one reported),
// then ends the run.
void Check(int error, IoLocation where) {
  if (error == 0) return;
  CloseQuietly(AppFile.fd);
  ReleaseLock();
  IoCheck(error, where);
}

// The file an append opened is the one the header created (and this run
// locked), not another that took its name in between.
bool IsLockedFile(int fd) {
  struct stat opened, locked;
  if (::fstat(fd, &opened) != 0 || ::fstat(AppFile.lock, &locked) != 0) return false;
  return opened.st_dev == locked.st_dev && opened.st_ino == locked.st_ino;
}

void IgnoreFileSizeSignal() {
  // A file-size limit must show as a short write, not kill the process.
  static bool done = false;
  if (!done) {
    std::signal(SIGXFSZ, SIG_IGN);
    done = true;
  }
}

// A call interrupted by a signal (a resize, Ctrl-C) is made again: it is no
// file error. Ctrl-C itself is acted on at the next key read or write.
//
// The create takes every descriptor the header needs before the file is
// made or emptied: first a place for the lock's duplicate (a descriptor of
// the root directory, which needs no permission), then the file, whose
// duplicate then replaces that place and cannot fail for want of one. A run
// with a descriptor too few ends here with the file untouched.
void Open(bool create) {
  IgnoreFileSizeSignal();
  IoLocation where{AppFile.segment, 0x0100};
  AppFileOperation op = create ? AppFileOperation::Create : AppFileOperation::Append;
  if (create) {
    AppFile.lock = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (AppFile.lock < 0) Check(AppFileErrorCode(op, errno), where);
  }
  int fd;
  do {
    fd = create ? AppFileOps.create(AppFile.name) : AppFileOps.append(AppFile.name);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Check(AppFileErrorCode(op, errno), where);
  AppFile.fd = fd;
  if (create) {
    if (::dup3(fd, AppFile.lock, O_CLOEXEC) < 0) Check(AppFileErrorCode(op, errno), where);
  } else if (!IsLockedFile(fd)) {
    Check(AppFileErrorCode(op, ENOENT), where);
  }
}

void WriteBytes(std::string_view bytes, int line) {
  IoLocation where{AppFile.segment, static_cast<uint16_t>(0x0200 + line)};
  while (!bytes.empty()) {
    ssize_t n = AppFileOps.write(AppFile.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Check(AppFileErrorCode(AppFileOperation::Write, errno), where);
    if (n == 0) Check(101, where);  // the disk took nothing more
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Linux closes the descriptor even when close is interrupted.
void Close() {
  int fd = AppFile.fd;
  AppFile.fd = -1;
  if (AppFileOps.close(fd) != 0 && errno != EINTR) {
    Check(AppFileErrorCode(AppFileOperation::Close, errno), IoLocation{AppFile.segment, 0x0300});
  }
}

// Each line goes to the file in one write, label, answer and line end
// together; a field's heading is a line of its own before it.
void WriteLine(std::string_view label, std::string_view answer, int line) {
  char buf[LabelMax + AnswerMax + 2];
  std::memcpy(buf, label.data(), label.size());
  if (!answer.empty()) std::memcpy(buf + label.size(), answer.data(), answer.size());
  size_t len = label.size() + answer.size();
  buf[len++] = '\r';
  buf[len++] = '\n';
  WriteBytes(std::string_view(buf, len), line);
}

void WriteSection(const FieldTable& table, const Answers& answers) {
  int line = 0;
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    if (f.kind != FieldKind::Text) continue;
    if (!f.heading.empty()) WriteLine(f.heading, {}, ++line);
    WriteLine(f.label, answers[i].View(), ++line);
  }
}

}  // namespace

AppFileSystem AppFileOps = {PosixCreate, PosixAppend, PosixWrite, PosixClose, PosixNow};
const AppFileSystem PosixAppFileOps = {PosixCreate, PosixAppend, PosixWrite, PosixClose, PosixNow};

int AppFileErrorCode(AppFileOperation op, int e) {
  switch (op) {
    case AppFileOperation::Create:
    case AppFileOperation::Append:
      if (e == ENOENT) return op == AppFileOperation::Append ? 2 : 3;
      if (e == ENOTDIR || e == ENAMETOOLONG) return 3;
      if (e == EMFILE || e == ENFILE) return 4;
      if (e == ENOSPC || e == EDQUOT) return 101;
      // EACCES, EROFS, ETXTBSY; ELOOP a symbolic link, ENXIO a FIFO without a
      // reader, EPERM a FIFO or device, EISDIR a directory; EWOULDBLOCK
      // another run writing the file (a sharing violation); and the rest.
      return 5;
    case AppFileOperation::Write:
    case AppFileOperation::Close:
      if (e == EACCES || e == EPERM || e == EBADF) return 5;
      return 101;  // ENOSPC, EDQUOT, EFBIG, EIO: the disk did not take it
  }
  return 5;
}

void WriteHeaderSection(Role role, const Answers& main) {
  std::string_view name = RoleEntryOf(role).file_name;
  size_t n = name.size() < sizeof AppFile.name - 1 ? name.size() : sizeof AppFile.name - 1;
  std::memcpy(AppFile.name, name.data(), n);
  AppFile.name[n] = '\0';
  AppFile.segment = HeaderSegment;
  Open(true);
  WriteSection(MainFieldTable, main);
  Close();
}

void AppendRoleSection(Role role, const Answers& answers) {
  AppFile.segment = RoleSegment;
  Open(false);
  WriteSection(RoleFieldTable(role), answers);
  Close();
}

std::string TwoDigits(uint16_t n) {
  std::string s = std::to_string(n);
  if (s.size() == 1) s.insert(0, "0");
  return s;
}

std::string CompletionLine(const std::tm& t) {
  return "completed at " + TwoDigits(static_cast<uint16_t>(t.tm_hour)) + ":" +
         TwoDigits(static_cast<uint16_t>(t.tm_min)) + ":" + TwoDigits(static_cast<uint16_t>(t.tm_sec)) + " on " +
         std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + "/" + std::to_string(t.tm_year + 1900);
}

void StampCompletion() {
  AppFile.segment = StampSegment;
  // One reading of the clock gives both the time and the date, so a stamp
  // taken at midnight cannot pair one day's time with the next day's date.
  // It is read before the file is opened: the time zone's file takes a
  // descriptor for a moment, the one the file takes next.
  time_t now = AppFileOps.now();
  std::tm local{};
  tzset();
  localtime_r(&now, &local);
  Open(false);
  WriteBytes("\r\n", 1);
  std::string line = CompletionLine(local) + "\r\n";
  WriteBytes(line, 2);
  Close();
  ReleaseLock();
}

void ResetAppFile() {
  CloseQuietly(AppFile.fd);
  ReleaseLock();
  AppFile.name[0] = '\0';
  AppFile.segment = 0;
}
