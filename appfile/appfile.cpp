#include "appfile/appfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <unistd.h>

#include "console/console.h"
#include "forms/fieldstate.h"
#include "forms/roleforms.h"

namespace {

int PosixCreate(const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }
int PosixAppend(const char* name) { return ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC); }
ssize_t PosixWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int PosixClose(int fd) { return ::close(fd); }
time_t PosixNow() { return ::time(nullptr); }

// A line of a section: its label, and the answer that follows it (0: the
// label stands alone).
struct SectionLine {
  std::string_view label;
  int answer;
};

constexpr SectionLine HeaderLines[] = {
    {"Applicants real name : ", 1}, {"Applicants alias : ", 2}, {"Voice phone # : ", 3},
    {"Data phone # : ", 4},         {"Current group affiliations : ", 5},
    {"Past group affiliations : ", 6}, {"Applicants age : ", 7}, {"what they can offer : ", 0},
    {"(1) ", 8}, {"(2) ", 9}, {"(3) ", 10}, {"(4) ", 11}, {"(5) ", 12},
};

constexpr SectionLine MusicianLines[] = {
    {"Music format : ", 1}, {"Music type : ", 2}, {"Amount of experience : ", 3}, {"Anything else? : ", 0},
    {"(1) ", 4}, {"(2) ", 5}, {"(3) ", 6},
};

constexpr SectionLine AnsiArtistLines[] = {
    {"Has been doing ansis for : ", 1}, {"Fonts, pics, or both? : ", 2}, {"Comments : ", 0},
    {"(1) ", 3}, {"(2) ", 4}, {"(3) ", 5},
};

constexpr SectionLine ProgrammerLines[] = {
    {"Has been coding for : ", 1}, {"Type of programs : ", 0}, {"(1) ", 2}, {"(2) ", 3},
    {"Languages most frequently used : ", 4}, {"Comments : ", 0}, {"(1) ", 5}, {"(2) ", 6},
};

constexpr SectionLine CourierLines[] = {
    {"Modem speed : ", 1}, {"Area code : ", 2}, {"can they call LD? : ", 3}, {"Boards they can call :", 0},
    {"(1) ", 4}, {"(2) ", 5}, {"(3) ", 6}, {"Internet access ? : ", 7}, {"Comments :", 0},
    {"(1) ", 8}, {"(2) ", 9},
};

constexpr SectionLine DistroLines[] = {
    {"Boards name : ", 1}, {"Number : ", 2}, {"Nodes : ", 3}, {"Modem speed : ", 4},
    {"Megs online / total : ", 5}, {"Type of board : ", 6}, {"Board has been up for : ", 7},
    {"Sysops alias : ", 8}, {"Amount of users : ", 9}, {"Calls per day : ", 10}, {"Comments : ", 0},
    {"(1) ", 11}, {"(2) ", 12},
};

constexpr SectionLine VgaRipLines[] = {
    {"VGA or RIP? : ", 1}, {"What drawing programs? : ", 2}, {"Amount of experience : ", 3},
    {"Anything else? : ", 0}, {"(1) ", 4}, {"(2) ", 5},
};

struct SectionLayout {
  const SectionLine* lines;
  int count;
};

template <size_t N>
constexpr SectionLayout Layout(const SectionLine (&lines)[N]) {
  return {lines, static_cast<int>(N)};
}

// In the order of the roles.
constexpr SectionLayout RoleSections[] = {
    Layout(MusicianLines), Layout(AnsiArtistLines), Layout(ProgrammerLines),
    Layout(CourierLines),  Layout(DistroLines),     Layout(VgaRipLines),
};
static_assert(std::size(RoleSections) == RoleCount, "one file section for each role");

// A section writes each of the form's answers exactly once, in field order.
constexpr bool WritesEachAnswerOnce(const SectionLayout& layout, int fields) {
  int next = 1;
  for (int i = 0; i < layout.count; ++i) {
    if (layout.lines[i].answer == 0) continue;
    if (layout.lines[i].answer != next) return false;
    ++next;
  }
  return next == fields + 1;
}

constexpr bool SectionsMatchTheForms() {
  for (int r = 0; r < RoleCount; ++r) {
    if (!WritesEachAnswerOnce(RoleSections[r], RoleFieldCount(static_cast<Role>(r)))) return false;
  }
  // The header: the main form's text fields, those before the role lines.
  return WritesEachAnswerOnce(Layout(HeaderLines), FirstRoleField - 1);
}
static_assert(SectionsMatchTheForms(), "each section writes the answers of its form's fields, in order");

// The file is open only inside one of these cycles.
struct AppFileHandle {
  char name[256];
  int fd;
  uint16_t segment;
};

AppFileHandle AppFile = {{0}, -1, 0};

void IgnoreFileSizeSignal() {
  // A file-size limit must show as a short write, not kill the process.
  static bool done = false;
  if (!done) {
    std::signal(SIGXFSZ, SIG_IGN);
    done = true;
  }
}

void Open(bool create) {
  IgnoreFileSizeSignal();
  AppFile.fd = create ? AppFileOps.create(AppFile.name) : AppFileOps.append(AppFile.name);
  if (AppFile.fd < 0) {
    AppFileOperation op = create ? AppFileOperation::Create : AppFileOperation::Append;
    IoCheck(AppFileErrorCode(op, errno), IoLocation{AppFile.segment, 0x0100});
  }
}

void WriteBytes(std::string_view bytes, int line) {
  IoLocation where{AppFile.segment, static_cast<uint16_t>(0x0200 + line)};
  while (!bytes.empty()) {
    ssize_t n = AppFileOps.write(AppFile.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) IoCheck(AppFileErrorCode(AppFileOperation::Write, errno), where);
    if (n == 0) IoCheck(101, where);  // the disk took nothing more
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Close() {
  int fd = AppFile.fd;
  AppFile.fd = -1;
  if (AppFileOps.close(fd) != 0 && errno != EINTR) {
    IoCheck(AppFileErrorCode(AppFileOperation::Close, errno), IoLocation{AppFile.segment, 0x0300});
  }
}

// Each line goes to the file in one write, label, answer and line end together.
void WriteSection(const SectionLine* lines, int count) {
  for (int i = 0; i < count; ++i) {
    char buf[128];
    size_t len = lines[i].label.size();
    std::memcpy(buf, lines[i].label.data(), len);
    if (lines[i].answer != 0) {
      std::string_view answer = Answers[lines[i].answer].View();
      std::memcpy(buf + len, answer.data(), answer.size());
      len += answer.size();
    }
    buf[len++] = '\r';
    buf[len++] = '\n';
    WriteBytes(std::string_view(buf, len), i + 1);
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
      return 5;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY and the rest: access denied
    case AppFileOperation::Write:
    case AppFileOperation::Close:
      if (e == EACCES || e == EPERM || e == EBADF) return 5;
      return 101;  // ENOSPC, EDQUOT, EFBIG, EIO: the disk did not take it
  }
  return 5;
}

void WriteHeaderSection() {
  size_t n = AppFileName.size() < sizeof AppFile.name - 1 ? AppFileName.size() : sizeof AppFile.name - 1;
  std::memcpy(AppFile.name, AppFileName.data(), n);
  AppFile.name[n] = '\0';
  AppFile.segment = HeaderSegment;
  Open(true);
  WriteSection(HeaderLines, static_cast<int>(std::size(HeaderLines)));
  Close();
}

void AppendRoleSection(Role role) {
  const SectionLayout& layout = RoleSections[static_cast<int>(role)];
  AppFile.segment = RoleSegment;
  Open(false);
  WriteSection(layout.lines, layout.count);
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
  Open(false);
  // One reading of the clock gives both the time and the date, so a stamp
  // taken at midnight cannot pair one day's time with the next day's date.
  time_t now = AppFileOps.now();
  std::tm local{};
  tzset();
  localtime_r(&now, &local);
  WriteBytes("\r\n", 1);
  std::string line = CompletionLine(local) + "\r\n";
  WriteBytes(line, 2);
  Close();
}
