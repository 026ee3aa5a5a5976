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

void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The test after every file operation: a failure closes the file and drops
// the lock (whatever that close says, the first error is the one reported),
// then ends the run.
void Check(AppFile& file, int error, IoLocation where) {
  if (error == 0) return;
  CloseAppFile(file);
  IoCheck(error, where);
}

// The file an append opened is the one the header created (and this run
// locked), not another that took its name in between.
bool IsLockedFile(const AppFile& file, int fd) {
  struct stat opened, locked;
  if (::fstat(fd, &opened) != 0 || ::fstat(file.lock, &locked) != 0) return false;
  return opened.st_dev == locked.st_dev && opened.st_ino == locked.st_ino;
}

// A call interrupted by a signal (a resize, Ctrl-C) is made again: it is no
// file error. Ctrl-C itself is acted on at the next key read or write. A
// file-size limit must show as a short write, not kill the process.
//
// The create takes every descriptor the header needs before the file is
// made or emptied: first a place for the lock's duplicate (a descriptor of
// the root directory, which needs no permission), then the file, whose
// duplicate then replaces that place and cannot fail for want of one. A run
// with a descriptor too few ends here with the file untouched.
void Open(AppFile& file, bool create) {
  std::signal(SIGXFSZ, SIG_IGN);
  IoLocation where{file.segment, 0x0100};
  AppFileOperation op = create ? AppFileOperation::Create : AppFileOperation::Append;
  if (create) {
    file.lock = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (file.lock < 0) Check(file, AppFileErrorCode(op, errno), where);
  }
  int fd;
  do {
    fd = create ? file.ops->create(file.name) : file.ops->append(file.name);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Check(file, AppFileErrorCode(op, errno), where);
  file.fd = fd;
  if (create) {
    if (::dup3(fd, file.lock, O_CLOEXEC) < 0) Check(file, AppFileErrorCode(op, errno), where);
  } else if (!IsLockedFile(file, fd)) {
    Check(file, AppFileErrorCode(op, ENOENT), where);
  }
}

void WriteBytes(AppFile& file, std::string_view bytes, int line) {
  IoLocation where{file.segment, static_cast<uint16_t>(0x0200 + line)};
  while (!bytes.empty()) {
    ssize_t n = file.ops->write(file.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Check(file, AppFileErrorCode(AppFileOperation::Write, errno), where);
    if (n == 0) Check(file, 101, where);  // the disk took nothing more
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Linux closes the descriptor even when close is interrupted.
void Close(AppFile& file) {
  int fd = file.fd;
  file.fd = -1;
  if (file.ops->close(fd) != 0 && errno != EINTR) {
    Check(file, AppFileErrorCode(AppFileOperation::Close, errno), IoLocation{file.segment, 0x0300});
  }
}

// Each line goes to the file in one write, label, answer and line end
// together; a field's heading is a line of its own before it.
void WriteLine(AppFile& file, std::string_view label, std::string_view answer, int line) {
  char buf[LabelMax + AnswerMax + 2];
  std::memcpy(buf, label.data(), label.size());
  if (!answer.empty()) std::memcpy(buf + label.size(), answer.data(), answer.size());
  size_t len = label.size() + answer.size();
  buf[len++] = '\r';
  buf[len++] = '\n';
  WriteBytes(file, std::string_view(buf, len), line);
}

void WriteSection(AppFile& file, const FieldTable& table, const Answers& answers) {
  int line = 0;
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    if (f.kind != FieldKind::Text) continue;
    if (!f.heading.empty()) WriteLine(file, f.heading, {}, ++line);
    WriteLine(file, f.label, answers[i].View(), ++line);
  }
}

constexpr bool FileNamesFit() {
  for (const RoleEntry& e : RoleTable) {
    if (e.file_name.empty() || e.file_name.size() >= sizeof(AppFile::name)) return false;
  }
  return true;
}
static_assert(FileNamesFit(), "every role's file name fits the file's name");

}  // namespace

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

void WriteHeaderSection(AppFile& file, Role role, const Answers& main) {
  std::string_view name = RoleEntryOf(role).file_name;
  std::memcpy(file.name, name.data(), name.size());
  file.name[name.size()] = '\0';
  file.segment = HeaderSegment;
  Open(file, true);
  WriteSection(file, MainFieldTable, main);
  Close(file);
}

void AppendRoleSection(AppFile& file, Role role, const Answers& answers) {
  file.segment = RoleSegment;
  Open(file, false);
  WriteSection(file, RoleFieldTable(role), answers);
  Close(file);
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

void StampCompletion(AppFile& file) {
  file.segment = StampSegment;
  // One reading of the clock gives both the time and the date, so a stamp
  // taken at midnight cannot pair one day's time with the next day's date.
  // It is read before the file is opened: the time zone's file takes a
  // descriptor for a moment, the one the file takes next.
  time_t now = file.ops->now();
  std::tm local{};
  tzset();
  localtime_r(&now, &local);
  Open(file, false);
  WriteBytes(file, "\r\n", 1);
  std::string line = CompletionLine(local) + "\r\n";
  WriteBytes(file, line, 2);
  Close(file);
  CloseQuietly(file.lock);
}

void CloseAppFile(AppFile& file) {
  CloseQuietly(file.fd);
  CloseQuietly(file.lock);
}
