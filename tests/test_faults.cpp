// Faults of the file system met for real: the application file removed
// between two sections, a disk that fills up, a file-size limit that cuts a
// write short, too many open files, a working directory (or an earlier file)
// that the applicant may not write, a name that is not a regular file (a
// symbolic link, a FIFO, a directory, a device), and a second run for the
// same role while the first is writing. Each run must end with the
// runtime-error line and the error's code, without the closing logo, and
// leave every section that was complete, the part of a write that reached the
// disk, and nothing else changed.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appfile/appfile.h"
#include "console/screendump.h"
#include "support/example.h"
#include "support/testsupport.h"

namespace {

const std::string& Keys = example::AnnKeys;
const char* const FileName = "durgansi.app";
const std::string& Header = example::AnnHeader;
const std::string& Section = example::AnnSection;
const std::string& Stamp = example::Stamp;

// An application for another role from an earlier run: no fault may touch it.
const char* const EarlierFile = "durgcour.app";
const std::string EarlierBytes = "an earlier application\r\n";

// Frames of a run that never reaches the closing: the blackening and the
// intro's fade-in. A fade-out and the closing logo's fade-in would add 128.
constexpr uint32_t IntroFrames = 1 + 64;

struct Outcome {
  int status = -1;
  uint32_t frames = 0;
  std::string standard_output;
  std::string screen;  // the 25 rows as text
};

std::string ScreenText() {
  std::string s;
  for (int row = 1; row <= ScreenRows; ++row) s += ScreenRowText(row) + "\n";
  return s;
}

Outcome RunHere(std::string_view keys = Keys) {
  HeadlessBackend backend;
  Outcome o;
  o.status = RunScript(keys, &backend);
  o.frames = backend.frames;
  o.standard_output = backend.standard_output;
  o.screen = ScreenText();
  return o;
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// The child's end of that pipe: above every descriptor limit a test sets.
constexpr int ReportDescriptor = 256;

// A run in a child process, and the pipe on which it reports.
struct Child {
  pid_t pid = -1;
  int report = -1;
};

// Starts the program in a child process after `prepare` has set the child up
// (limits, another user, seams); the child hands back what the run showed. A
// prepare that fails makes the child exit with that code instead.
template <typename Prepare>
Child StartChild(Prepare prepare, std::string_view keys = Keys) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The report goes out on a descriptor above those a prepare may close.
    int report = fcntl(fds[1], F_DUPFD_CLOEXEC, ReportDescriptor);
    close(fds[1]);
    if (report < 0) _exit(98);
    int bad = prepare();
    if (bad != 0) _exit(bad);
    Outcome o = RunHere(keys);
    std::string msg = std::to_string(o.status) + "\n" + std::to_string(o.frames) + "\n" +
                      std::to_string(o.standard_output.size()) + "\n" + o.standard_output + o.screen;
    _exit(WriteAll(report, msg) ? 0 : 99);
  }
  close(fds[1]);
  return Child{pid, fds[0]};
}

// Waits for the child's end and reads what it showed.
Outcome FinishChild(const Child& child) {
  if (child.pid < 0) return {};
  std::string msg = ReadAll(child.report);
  close(child.report);
  int wstatus = 0;
  waitpid(child.pid, &wstatus, 0);
  Outcome o;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    ADD_FAILURE() << "the child did not run the program: wait status " << wstatus;
    return o;
  }
  size_t a = msg.find('\n'), b = msg.find('\n', a + 1), c = msg.find('\n', b + 1);
  o.status = std::stoi(msg.substr(0, a));
  o.frames = static_cast<uint32_t>(std::stoul(msg.substr(a + 1, b - a - 1)));
  size_t out_len = std::stoul(msg.substr(b + 1, c - b - 1));
  o.standard_output = msg.substr(c + 1, out_len);
  o.screen = msg.substr(c + 1 + out_len);
  return o;
}

template <typename Prepare>
Outcome RunInChild(Prepare prepare, std::string_view keys = Keys) {
  return FinishChild(StartChild(prepare, keys));
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// What every failed run must show: the line on standard output and at the
// cursor on the screen, the code as exit status, no closing logo.
void ExpectRuntimeError(const Outcome& o, int code, const std::string& line, const std::string& what) {
  EXPECT_EQ(o.status, code) << what;
  EXPECT_EQ(o.standard_output, line) << what;
  EXPECT_NE(o.screen.find(line.substr(0, line.size() - 2)), std::string::npos) << what << "\n" << o.screen;
  EXPECT_EQ(o.frames, IntroFrames) << what << ": no fade-out and no closing logo";
}

class FileSystemFault : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    setenv("TZ", "UTC", 1);
    TestFileOps.now = example::Clock;
    WriteWholeFile(EarlierFile, EarlierBytes);
  }
  void TearDown() override {
    unsetenv("TZ");
    InTempDir::TearDown();
  }
  void ExpectOnly(const std::set<std::string>& names, const std::string& what) {
    EXPECT_EQ(Entries("."), names) << what;
    EXPECT_EQ(ReadWholeFile(EarlierFile), EarlierBytes) << what;
  }
};

// The seam removes the file for real just before the role section opens it.
int RemoveThenAppend(const char* name) {
  unlink(name);
  return PosixAppFileOps.append(name);
}

TEST_F(FileSystemFault, FileRemovedBetweenHeaderAndRoleSection) {
  TestFileOps.append = RemoveThenAppend;
  Outcome o = RunHere();
  ExpectRuntimeError(o, 2, "Runtime error 002 at 0002:0100.\r\n", "file removed");
  // The append does not bring the file back, and no stamp is written anywhere.
  ExpectOnly({EarlierFile}, "file removed");
}

TEST_F(FileSystemFault, FileSizeLimitCutsAWriteShort) {
  // The limit lets the disk take the first `limit` bytes and no more: the
  // write that crosses it is short, the next one fails.
  const struct {
    size_t limit;
    const char* line;
  } cases[] = {
      {0, "Runtime error 101 at 0001:0201.\r\n"},
      {10, "Runtime error 101 at 0001:0201.\r\n"},
      {28, "Runtime error 101 at 0001:0202.\r\n"},  // exactly the first line
      {Header.size() - 1, "Runtime error 101 at 0001:020D.\r\n"},
      {Header.size(), "Runtime error 101 at 0002:0201.\r\n"},  // the whole header, not a byte more
      {Header.size() + 5, "Runtime error 101 at 0002:0201.\r\n"},
      {Header.size() + Section.size() - 3, "Runtime error 101 at 0002:0206.\r\n"},
      {Header.size() + Section.size(), "Runtime error 101 at 0003:0201.\r\n"},
      {Header.size() + Section.size() + 1, "Runtime error 101 at 0003:0201.\r\n"},
      {Header.size() + Section.size() + 2, "Runtime error 101 at 0003:0202.\r\n"},
      {Header.size() + Section.size() + Stamp.size() - 1, "Runtime error 101 at 0003:0202.\r\n"},
  };
  const std::string whole = Header + Section + Stamp;
  for (const auto& c : cases) {
    std::string what = "limit " + std::to_string(c.limit);
    unlink(FileName);
    Outcome o = RunInChild([&] {
      rlimit r{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
      return setrlimit(RLIMIT_FSIZE, &r) == 0 ? 0 : 90;
    });
    ExpectRuntimeError(o, 101, c.line, what);
    EXPECT_EQ(ReadWholeFile(FileName), whole.substr(0, c.limit)) << what;
    ExpectOnly({EarlierFile, FileName}, what);
  }
  // At the full size the run completes.
  unlink(FileName);
  Outcome o = RunInChild([&] {
    rlimit r{whole.size(), whole.size()};
    return setrlimit(RLIMIT_FSIZE, &r) == 0 ? 0 : 90;
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadWholeFile(FileName), whole);
}

// The descriptor table is closed to new files just for the create: the
// sanitizer runtimes need a descriptor now and then for their own checks.
int CreateWithNoDescriptorLeft(const char* name) {
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  int lowest = dup(0);  // the lowest free descriptor: the limit stops just below it
  if (lowest < 0) return -1;
  close(lowest);
  rlimit none = old;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  setrlimit(RLIMIT_NOFILE, &none);
  int fd = PosixAppFileOps.create(name);
  int error = errno;
  setrlimit(RLIMIT_NOFILE, &old);
  errno = error;
  return fd;
}

TEST_F(FileSystemFault, TooManyOpenFiles) {
  Outcome o = RunInChild([] {
    TestFileOps.create = CreateWithNoDescriptorLeft;
    return 0;
  });
  ExpectRuntimeError(o, 4, "Runtime error 004 at 0001:0100.\r\n", "no descriptor left");
  ExpectOnly({EarlierFile}, "no descriptor left");
}

// The descriptor table as `ulimit -n level` leaves it to a program started
// with standard input, output and error: those three open, nothing else
// below the limit.
int LimitDescriptors(int level) {
  for (int fd = 3; fd < ReportDescriptor; ++fd) close(fd);
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = static_cast<rlim_t>(level);
  return setrlimit(RLIMIT_NOFILE, &r) == 0 ? 0 : 91;
}

TEST_F(FileSystemFault, TooFewDescriptorsNeverEmptyAnEarlierFile) {
  // An earlier application of the same role is replaced only by a whole new
  // one: a run that lacks a descriptor for a step fails before that step
  // touches the file. The header's create needs two (the file and the
  // duplicate that holds the lock), the later steps one each besides the
  // lock; the stamp reads the time zone's file too (Tokyo: UTC+9, no
  // daylight saving since 1951), and its time must not fall back to UTC.
#ifdef __SANITIZE_ADDRESS__
  // The program is built like this test: the sanitizer runtimes need
  // descriptors of their own, and with none to spare they fail first.
  GTEST_SKIP() << "not with the sanitizers";
#endif
  const std::string earlier = "an earlier Ansi Artist application\r\n";
  const std::string tokyo_stamp = "\r\ncompleted at 06:07:45 on 3/10/1996\r\n";
  setenv("TZ", "Asia/Tokyo", 1);
  int completed = 0;
  for (int level = 3; level <= 12; ++level) {
    const std::string what = "ulimit -n " + std::to_string(level);
    WriteWholeFile(FileName, earlier);
    Outcome o = RunInChild([level] { return LimitDescriptors(level); });
    if (o.status == 0) {
      ++completed;
      EXPECT_EQ(ReadWholeFile(FileName), Header + Section + tokyo_stamp) << what;
    } else {
      ExpectRuntimeError(o, 4, "Runtime error 004 at 0001:0100.\r\n", what);
      EXPECT_EQ(ReadWholeFile(FileName), earlier) << what << ": the earlier file was touched";
    }
    // Two free descriptors are enough for the whole run.
    EXPECT_EQ(o.status == 0, level >= 5) << what;
    ExpectOnly({EarlierFile, FileName}, what);
  }
  EXPECT_EQ(completed, 8);
}

// A tmpfs of one page, filled before the run: the file is created but the
// disk takes none of its bytes.
TEST_F(FileSystemFault, DiskFull) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string disk = dir_ + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path, back;
    ~Unmount() {
      if (chdir(back.c_str()) != 0) return;
      umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{disk, dir_};

  // Fill it to the last byte.
  int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  size_t filled = 0;
  ssize_t n;
  while ((n = write(fd, block.data(), block.size())) > 0) filled += static_cast<size_t>(n);
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
  ASSERT_GT(filled, 0u);

  ASSERT_EQ(chdir(disk.c_str()), 0);
  Outcome o = RunHere();
  ExpectRuntimeError(o, 101, "Runtime error 101 at 0001:0201.\r\n", "disk full");
  EXPECT_EQ(ReadWholeFile(disk + "/" + FileName), "");
  EXPECT_EQ(Entries(disk), (std::set<std::string>{"filler", FileName}));
  EXPECT_EQ(ReadWholeFile(disk + "/filler"), std::string(filled, 'f'));
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(EarlierFile), EarlierBytes);
}

// An applicant without the right to write: as root the kernel would let every
// write through, so the child first becomes nobody.
int BecomeUnprivileged() {
  if (geteuid() != 0) return 0;
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return 93;
  if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) return 94;
  return getuid() == 0 ? 95 : 0;
}

TEST_F(FileSystemFault, ReadOnlyWorkingDirectory) {
  const std::string ro = dir_ + "/readonly";
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  WriteWholeFile(ro + "/" + EarlierFile, EarlierBytes);
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  struct Writable {
    std::string path;
    ~Writable() { chmod(path.c_str(), 0755); }  // so that the directory can be removed
  } writable{ro};
  Outcome o = RunInChild([&] { return chdir(ro.c_str()) == 0 ? BecomeUnprivileged() : 96; });
  ExpectRuntimeError(o, 5, "Runtime error 005 at 0001:0100.\r\n", "read-only directory");
  EXPECT_EQ(Entries(ro), std::set<std::string>{EarlierFile});
  EXPECT_EQ(ReadWholeFile(ro + "/" + EarlierFile), EarlierBytes);
}

TEST_F(FileSystemFault, ReadOnlyEarlierFileOfTheSameRole) {
  const std::string dir = dir_ + "/shared";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string earlier = dir + "/" + FileName;
  WriteWholeFile(earlier, "kept as it was\r\n");
  ASSERT_EQ(chmod(earlier.c_str(), 0444), 0);
  Outcome o = RunInChild([&] { return chdir(dir.c_str()) == 0 ? BecomeUnprivileged() : 96; });
  ExpectRuntimeError(o, 5, "Runtime error 005 at 0001:0100.\r\n", "read-only file");
  EXPECT_EQ(ReadWholeFile(earlier), "kept as it was\r\n");
  EXPECT_EQ(Entries(dir), std::set<std::string>{FileName});
}

// What stands at a name, as lstat sees it, with the bytes of a file: a run
// that refuses the name must leave it as it was.
std::string WhatIsAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  std::string inode = " (inode " + std::to_string(st.st_ino) + ")";
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return "a link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + inode;
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO" + inode;
  if (S_ISDIR(st.st_mode)) return "a directory" + inode;
  if (S_ISCHR(st.st_mode)) return "a device" + inode;
  return "a file holding \"" + ReadWholeFile(path) + "\"" + inode;
}

// Names that are not a regular file of the run's own, each planted by a
// (possibly other) user where the application file goes. Links point into a
// directory of their own, at the applicant's own file or at a name not taken.
enum class Planted { LinkToAFile, DanglingLink, Fifo, FifoWithAReader, Directory, Device, AnotherFile };

const std::string VictimBytes = "the applicant's own file\r\n";

// Plants `what` at path; targets go into `elsewhere`. A FIFO with a reader
// gets one, returned (the caller closes it); false if this cannot be planted here.
bool Plant(Planted what, const std::string& path, int* reader) {
  switch (what) {
    case Planted::LinkToAFile:
      return symlink("../elsewhere/victim", path.c_str()) == 0;
    case Planted::DanglingLink:
      return symlink("../elsewhere/not-yet", path.c_str()) == 0;
    case Planted::Fifo:
      return mkfifo(path.c_str(), 0666) == 0 && chmod(path.c_str(), 0666) == 0;
    case Planted::FifoWithAReader:
      if (mkfifo(path.c_str(), 0666) != 0 || chmod(path.c_str(), 0666) != 0) return false;
      *reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      return *reader >= 0;
    case Planted::Directory:
      return mkdir(path.c_str(), 0777) == 0;
    case Planted::Device:  // the device of /dev/null
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && chmod(path.c_str(), 0666) == 0;
    case Planted::AnotherFile:
      WriteWholeFile(path, "another file\r\n");
      return FileExists(path);
  }
  return false;
}

// A directory for one case: `run` where the application file goes (0777, as
// a shared directory), and `elsewhere` (0777) with the applicant's own file,
// writable by the applicant, whoever that is.
struct CaseDirs {
  std::string run, elsewhere;
  explicit CaseDirs(const std::string& base) : run(base + "/run"), elsewhere(base + "/elsewhere") {
    mkdir(base.c_str(), 0755);
    for (const std::string& d : {run, elsewhere}) {
      mkdir(d.c_str(), 0777);
      chmod(d.c_str(), 0777);
    }
    WriteWholeFile(elsewhere + "/victim", VictimBytes);
    chmod((elsewhere + "/victim").c_str(), 0666);
  }
};

// Nothing came through a FIFO's reader.
bool NothingArrived(int reader) {
  char buf[64];
  return reader < 0 || read(reader, buf, sizeof buf) <= 0;
}

// A run bounded in time: a FIFO once blocked the open for ever.
int WithinAMinute() {
  alarm(60);
  return 0;
}

TEST_F(FileSystemFault, OnlyARegularFileNeverThroughALink) {
  // The applicant's directory may be shared, and the name already taken by
  // another user. The program writes only a regular file that the name
  // itself is, and refuses the rest at the create, at once.
  const struct {
    const char* what;
    Planted planted;
    bool as_nobody;  // the applicant is unprivileged; the links are root's
  } cases[] = {
      {"a symbolic link to the applicant's own file", Planted::LinkToAFile, false},
      {"a dangling symbolic link", Planted::DanglingLink, false},
      {"a FIFO nobody reads", Planted::Fifo, false},
      {"a FIFO with a reader", Planted::FifoWithAReader, false},
      {"a directory", Planted::Directory, false},
      {"a device", Planted::Device, false},
      {"another user's link to the applicant's own file", Planted::LinkToAFile, true},
      {"another user's dangling link into a directory the applicant may write", Planted::DanglingLink, true},
  };
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // an unprivileged applicant reaches the case directories
  int n = 0;
  for (const auto& c : cases) {
    CaseDirs dirs(dir_ + "/case" + std::to_string(++n));
    const std::string name = dirs.run + "/" + FileName;
    int reader = -1;
    if (!Plant(c.planted, name, &reader)) {
      std::printf("%s: cannot be made here (%s), not tried\n", c.what, std::strerror(errno));
      continue;
    }
    const std::string before = WhatIsAt(name);
    Outcome o = RunInChild([&] {
      WithinAMinute();
      if (chdir(dirs.run.c_str()) != 0) return 96;
      return c.as_nobody ? BecomeUnprivileged() : 0;
    });
    ExpectRuntimeError(o, 5, "Runtime error 005 at 0001:0100.\r\n", c.what);
    EXPECT_EQ(WhatIsAt(name), before) << c.what;
    EXPECT_EQ(Entries(dirs.run), std::set<std::string>{FileName}) << c.what;
    EXPECT_EQ(Entries(dirs.elsewhere), std::set<std::string>{"victim"}) << c.what << ": nothing made where a link points";
    EXPECT_EQ(ReadWholeFile(dirs.elsewhere + "/victim"), VictimBytes) << c.what;
    EXPECT_TRUE(NothingArrived(reader)) << c.what;
    if (reader >= 0) close(reader);
  }
}

// The seam moves a prepared name over the application file just before the
// role section opens it: what stands there then is not the file the header
// was written to.
std::string Replacement;

int ReplaceThenAppend(const char* name) {
  rename(Replacement.c_str(), name);
  return PosixAppFileOps.append(name);
}

TEST_F(FileSystemFault, FileReplacedBetweenHeaderAndRoleSection) {
  const struct {
    const char* what;
    Planted planted;
    int code;
    const char* line;
  } cases[] = {
      {"a symbolic link to the applicant's own file", Planted::LinkToAFile, 5, "Runtime error 005 at 0002:0100.\r\n"},
      {"a FIFO nobody reads", Planted::Fifo, 5, "Runtime error 005 at 0002:0100.\r\n"},
      {"a FIFO with a reader", Planted::FifoWithAReader, 5, "Runtime error 005 at 0002:0100.\r\n"},
      // Not the file of this run's header: the file to append to is gone.
      {"another regular file", Planted::AnotherFile, 2, "Runtime error 002 at 0002:0100.\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    CaseDirs dirs(dir_ + "/case" + std::to_string(++n));
    Replacement = dirs.run + "/replacement";
    int reader = -1;
    ASSERT_TRUE(Plant(c.planted, Replacement, &reader)) << c.what << ": " << std::strerror(errno);
    const std::string planted = WhatIsAt(Replacement);
    Outcome o = RunInChild([&] {
      WithinAMinute();
      TestFileOps.append = ReplaceThenAppend;
      return chdir(dirs.run.c_str()) == 0 ? 0 : 96;
    });
    ExpectRuntimeError(o, c.code, c.line, c.what);
    EXPECT_EQ(WhatIsAt(dirs.run + "/" + FileName), planted) << c.what << ": left as it was put there";
    EXPECT_EQ(Entries(dirs.run), std::set<std::string>{FileName}) << c.what;
    EXPECT_EQ(ReadWholeFile(dirs.elsewhere + "/victim"), VictimBytes) << c.what;
    EXPECT_TRUE(NothingArrived(reader)) << c.what;
    if (reader >= 0) close(reader);
  }
}

// The first of two runs stops before one of its file operations (the n-th
// call of that kind) until the test lets it go on: the moment the second run
// comes in.
AppFileOperation PauseOp;
int PauseNth, PauseCalls;
int PauseReached = -1, PauseGo = -1;

void PauseHere(AppFileOperation op) {
  if (op != PauseOp || ++PauseCalls != PauseNth) return;
  char c = 'r';
  if (write(PauseReached, &c, 1) != 1 || read(PauseGo, &c, 1) != 1) _exit(97);
}
int PausingAppend(const char* name) {
  PauseHere(AppFileOperation::Append);
  return PosixAppFileOps.append(name);
}
ssize_t PausingWrite(int fd, const void* data, size_t size) {
  PauseHere(AppFileOperation::Write);
  return PosixAppFileOps.write(fd, data, size);
}

// Bob applies for the same role as Ann, with other answers.
const std::string BobKeys = "xBob{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down} short{Enter}{Esc}";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

TEST_F(FileSystemFault, TwoRunsNeverMixOneFile) {
  // Two applicants in one directory choose the same role. Whenever the
  // second comes in while the first is writing, from the header's create to
  // the stamp's close, the second ends with a sharing violation and leaves
  // the file alone; the first writes its whole file. Once the first has
  // ended, a run replaces the file as always.
  const std::string ann = Header + Section + Stamp;
  const std::string bob = Replace(Header, "Ann", "Bob") + Replace(Section, "long", "short") + Stamp;
  const struct {
    const char* moment;
    AppFileOperation op;
    int nth;
  } moments[] = {
      {"the file created and locked, nothing written yet", AppFileOperation::Write, 1},
      {"half the header written", AppFileOperation::Write, 7},
      {"on the role form, the header closed", AppFileOperation::Append, 1},
      {"half the role section written", AppFileOperation::Write, 13 + 3},
      {"before the stamp's open", AppFileOperation::Append, 2},
      {"between the stamp's two lines", AppFileOperation::Write, 13 + 6 + 2},
  };
  // A first run that died early must fail the case, not kill the test on
  // the write that lets it go on.
  struct IgnorePipeSignal {
    void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipeSignal() { std::signal(SIGPIPE, old); }
  } ignore_pipe_signal;
  for (const auto& m : moments) {
    unlink(FileName);
    int reached[2], go[2];
    ASSERT_EQ(pipe(reached), 0);
    ASSERT_EQ(pipe(go), 0);
    Child first = StartChild([&] {
      WithinAMinute();
      close(reached[0]);
      close(go[1]);
      PauseOp = m.op;
      PauseNth = m.nth;
      PauseCalls = 0;
      PauseReached = reached[1];
      PauseGo = go[0];
      TestFileOps.append = PausingAppend;
      TestFileOps.write = PausingWrite;
      return 0;
    });
    close(reached[1]);
    close(go[0]);
    pollfd p{reached[0], POLLIN, 0};
    char c = 0;
    bool paused = poll(&p, 1, 30000) == 1 && read(reached[0], &c, 1) == 1;
    EXPECT_TRUE(paused) << m.moment << ": the first run never got there";
    if (paused) {
      const std::string before = ReadWholeFile(FileName);
      Outcome second = RunInChild(WithinAMinute, BobKeys);
      ExpectRuntimeError(second, 5, "Runtime error 005 at 0001:0100.\r\n", std::string("second run, ") + m.moment);
      EXPECT_EQ(ReadWholeFile(FileName), before) << m.moment << ": the second run touched the file";
    }
    EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    close(reached[0]);
    Outcome o = FinishChild(first);
    EXPECT_EQ(o.status, 0) << m.moment << "\n" << o.standard_output;
    EXPECT_EQ(ReadWholeFile(FileName), ann) << m.moment;
    ExpectOnly({EarlierFile, FileName}, m.moment);
  }
  Outcome later = RunInChild(WithinAMinute, BobKeys);
  EXPECT_EQ(later.status, 0) << later.standard_output;
  EXPECT_EQ(ReadWholeFile(FileName), bob);
}

}  // namespace
