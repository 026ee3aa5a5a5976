// Failures of the application file: the error code, the runtime-error line,
// the exit status, and a file that keeps every section that was complete.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "appfile/appfile.h"
#include "support/example.h"
#include "support/testsupport.h"

namespace {

// Makes one file operation fail: the n-th call (1-based) of one kind.
struct Fault {
  AppFileOperation op;
  int nth;
  int error_number;  // 0 with Write: the write takes only `partial` bytes
  size_t partial;
};

Fault ActiveFault;
int Calls[4];
// Once set, FaultyWrite refuses every write until a test clears it.
bool DiskFull;

// True for one call of a run: with nth 1 the first call counts 1 and strikes, a repeat counts 2
// and goes through. The count sits behind &&, so calls of other kinds leave it alone.
bool Strike(AppFileOperation op) { return ActiveFault.op == op && ++Calls[static_cast<int>(op)] == ActiveFault.nth; }

int FaultyCreate(const char* name) {
  // The comma sets errno first and then returns -1, as a failing POSIX call does.
  if (Strike(AppFileOperation::Create)) return errno = ActiveFault.error_number, -1;
  return PosixAppFileOps.create(name);
}
int FaultyAppend(const char* name) {
  if (Strike(AppFileOperation::Append)) return errno = ActiveFault.error_number, -1;
  return PosixAppFileOps.append(name);
}
ssize_t FaultyWrite(int fd, const void* data, size_t size) {
  // Comes before Strike, so the rest of a write that was cut short is refused too.
  if (DiskFull) return errno = ENOSPC, -1;
  if (Strike(AppFileOperation::Write)) {
    if (ActiveFault.error_number != 0) return errno = ActiveFault.error_number, -1;
    // The disk takes part of this write and nothing after it.
    DiskFull = true;
    // These bytes really reach the file, so a test can find the piece of a line: 7 bytes of the
    // second header line leave "Applica".
    return PosixAppFileOps.write(fd, data, ActiveFault.partial < size ? ActiveFault.partial : size);
  }
  return PosixAppFileOps.write(fd, data, size);
}
int FaultyClose(int fd) {
  if (Strike(AppFileOperation::Close)) {
    // Closes for real before reporting the failure; otherwise DescriptorsOn would count a
    // descriptor that the seam itself left open. errno is set afterwards because the real close
    // may change it.
    PosixAppFileOps.close(fd);
    return errno = ActiveFault.error_number, -1;
  }
  return PosixAppFileOps.close(fd);
}
const std::string& Header = example::AnnHeader;
const std::string& Section = example::AnnSection;

// How many of this process's descriptors are open on the file at path, or on
// an earlier file of that name that was removed since.
int DescriptorsOn(const std::string& path) {
  char real_dir[PATH_MAX];
  std::string dir = path.substr(0, path.rfind('/'));
  // The links show paths with symbolic links resolved, which matters when TMPDIR goes through one.
  // Only the directory is resolved, since the file itself may be gone.
  if (realpath(dir.c_str(), real_dir) == nullptr) return -1;
  const std::string want = std::string(real_dir) + path.substr(path.rfind('/'));
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    char target[PATH_MAX];
    ssize_t len = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
    // The entries "." and ".." are no links and are skipped here.
    if (len <= 0) continue;
    std::string t(target, static_cast<size_t>(len));
    if (t == want || t == want + " (deleted)") ++n;
  }
  closedir(d);
  return n;
}

class AppFileFailure : public InTempDir {
 protected:
  // The base SetUp puts the POSIX operations into TestFileOps, so the faulty ones must go in after
  // it.
  void SetUp() override {
    InTempDir::SetUp();
    for (int& c : Calls) c = 0;
    TestFileOps = AppFileSystem{FaultyCreate, FaultyAppend, FaultyWrite, FaultyClose, example::Clock};
  }
};

const std::string& Keys = example::AnnKeys;

TEST_F(AppFileFailure, EachOperationOfEachCycle) {
  struct Case {
    const char* name;
    Fault fault;
    int status;
    const char* line;
    std::string file;  // what the file holds afterwards
  };
  // Each line is one write: 13 for the header, 6 for the role section, then the stamp's blank line
  // and its text, which is write 13 + 6 + 2 = 21. Appends 1 and 2 open the role section and the
  // stamp; closes 1 to 3 end the three parts. In the expected address, 0001 to 0003 tell the part,
  // and 01, 02 or 03 after the colon the opening, a line (its number follows) or the close.
  const Case cases[] = {
      {"create refused", {AppFileOperation::Create, 1, EACCES, 0}, 5, "Runtime error 005 at 0001:0100.\r\n", ""},
      {"too many open files", {AppFileOperation::Create, 1, EMFILE, 0}, 4, "Runtime error 004 at 0001:0100.\r\n", ""},
      {"header line 3 not written", {AppFileOperation::Write, 3, ENOSPC, 0}, 101,
       "Runtime error 101 at 0001:0203.\r\n", Header.substr(0, Header.find("Voice"))},
      {"header line 2 half written", {AppFileOperation::Write, 2, 0, 7}, 101, "Runtime error 101 at 0001:0202.\r\n",
       Header.substr(0, Header.find("Applicants alias") + 7)},
      {"header close", {AppFileOperation::Close, 1, EIO, 0}, 101, "Runtime error 101 at 0001:0300.\r\n", Header},
      {"role section file gone", {AppFileOperation::Append, 1, ENOENT, 0}, 2, "Runtime error 002 at 0002:0100.\r\n",
       Header},
      {"role section line 6", {AppFileOperation::Write, 13 + 6, EFBIG, 0}, 101, "Runtime error 101 at 0002:0206.\r\n",
       Header + Section.substr(0, Section.find("(3)"))},
      {"stamp open", {AppFileOperation::Append, 2, EACCES, 0}, 5, "Runtime error 005 at 0003:0100.\r\n",
       Header + Section},
      {"stamp line", {AppFileOperation::Write, 13 + 6 + 2, 0, 9}, 101, "Runtime error 101 at 0003:0202.\r\n",
       Header + Section + "\r\ncompleted"},
      {"stamp close", {AppFileOperation::Close, 3, EDQUOT, 0}, 101, "Runtime error 101 at 0003:0300.\r\n",
       Header + Section + "\r\ncompleted at 21:07:45 on 3/9/1996\r\n"},
  };
  for (const Case& c : cases) {
    // The counts and DiskFull outlast a run; left over, they would shift the n-th call or refuse
    // the next case's writes.
    for (int& n : Calls) n = 0;
    DiskFull = false;
    ActiveFault = c.fault;
    unlink("durgansi.app");
    // A baseline, so a descriptor left open by one case isn't blamed on the next.
    const int open_before = DescriptorsOn(dir_ + "/durgansi.app");
    HeadlessBackend backend;
    setenv("TZ", "UTC", 1);
    int status = RunScript(Keys, &backend);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(backend.standard_output, c.line) << c.name;
    EXPECT_EQ(ReadWholeFile("durgansi.app"), c.file) << c.name;
    EXPECT_EQ(backend.frames, 1u + 64u) << c.name << ": no fade-out, no closing logo";
    EXPECT_EQ(DescriptorsOn(dir_ + "/durgansi.app"), open_before) << c.name << ": the file is closed and its lock dropped";
  }
  unsetenv("TZ");
}

TEST_F(AppFileFailure, InterruptedCallsAreMadeAgain) {
  // A signal (a resize, Ctrl-C) that interrupts a file operation is no file
  // error: the call is made again and the run ends as if nothing happened.
  const struct {
    const char* name;
    AppFileOperation op;
    int nth;
  } cases[] = {
      {"the header's create", AppFileOperation::Create, 1}, {"the role section's open", AppFileOperation::Append, 1},
      {"the stamp's open", AppFileOperation::Append, 2},    {"header line 1", AppFileOperation::Write, 1},
      {"role section line 4", AppFileOperation::Write, 13 + 4},
  };
  setenv("TZ", "UTC", 1);
  for (const auto& c : cases) {
    for (int& n : Calls) n = 0;
    DiskFull = false;
    ActiveFault = Fault{c.op, c.nth, EINTR, 0};
    unlink("durgansi.app");
    const int open_before = DescriptorsOn(dir_ + "/durgansi.app");
    HeadlessBackend backend;
    EXPECT_EQ(RunScript(Keys, &backend), 0) << c.name;
    EXPECT_EQ(backend.standard_output, "") << c.name;
    EXPECT_EQ(ReadWholeFile("durgansi.app"), Header + Section + example::Stamp) << c.name;
    EXPECT_EQ(DescriptorsOn(dir_ + "/durgansi.app"), open_before) << c.name << ": the file is closed and its lock dropped";
  }
  unsetenv("TZ");
}

TEST(AppFileErrorCode, Mapping) {
  // ENOENT depends on the operation: an append finds the file gone (2), a create finds a directory
  // of its path missing (3). ENOSPC gives 101 even on a create.
  const struct {
    AppFileOperation op;
    int error_number;
    int code;
  } cases[] = {
      {AppFileOperation::Append, ENOENT, 2}, {AppFileOperation::Create, ENOENT, 3},
      {AppFileOperation::Create, ENOTDIR, 3}, {AppFileOperation::Append, EMFILE, 4},
      {AppFileOperation::Create, ENFILE, 4},  {AppFileOperation::Create, EACCES, 5},
      {AppFileOperation::Create, EROFS, 5},   {AppFileOperation::Create, EISDIR, 5},
      {AppFileOperation::Append, EPERM, 5},   {AppFileOperation::Create, ELOOP, 5},
      {AppFileOperation::Append, ELOOP, 5},   {AppFileOperation::Create, ENXIO, 5},
      {AppFileOperation::Create, EWOULDBLOCK, 5}, {AppFileOperation::Create, ENOSPC, 101},
      {AppFileOperation::Write, ENOSPC, 101}, {AppFileOperation::Write, EFBIG, 101},
      {AppFileOperation::Write, EIO, 101},    {AppFileOperation::Close, EIO, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppFileErrorCode(c.op, c.error_number), c.code) << static_cast<int>(c.op) << " " << c.error_number;
  }
}

}  // namespace
