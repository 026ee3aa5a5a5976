// Fuzzes a whole run on the headless backend: every input byte is one key
// code, and the end of the input ends the run as a closed terminal does.
// Before every key read on a form the form must hold: the editor on one of
// its fields, the edited text within the field's width, the cursor right
// after that text. After the run, the application file (if any) must be
// exactly the header section, then the role section, an empty line and the
// completion line when the role form was finished, with the labels in their
// order and the answers the forms held when each section was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "appfile/appfile.h"
#include "console/console.h"
#include "driver/driver.h"
#include "forms/form.h"
#include "testing/headlessrun.h"

namespace {

// The file layout, written out here on its own so that the check does not
// lean on the writer's tables. 0: the label stands alone.
struct Line {
  const char* label;
  int answer;
};

const Line HeaderLayout[] = {
    {"Applicants real name : ", 1}, {"Applicants alias : ", 2}, {"Voice phone # : ", 3},
    {"Data phone # : ", 4}, {"Current group affiliations : ", 5}, {"Past group affiliations : ", 6},
    {"Applicants age : ", 7}, {"what they can offer : ", 0}, {"(1) ", 8}, {"(2) ", 9},
    {"(3) ", 10}, {"(4) ", 11}, {"(5) ", 12}, {nullptr, 0},
};

const Line MusicianLayout[] = {
    {"Music format : ", 1}, {"Music type : ", 2}, {"Amount of experience : ", 3}, {"Anything else? : ", 0},
    {"(1) ", 4}, {"(2) ", 5}, {"(3) ", 6}, {nullptr, 0},
};
const Line AnsiLayout[] = {
    {"Has been doing ansis for : ", 1}, {"Fonts, pics, or both? : ", 2}, {"Comments : ", 0},
    {"(1) ", 3}, {"(2) ", 4}, {"(3) ", 5}, {nullptr, 0},
};
const Line CoderLayout[] = {
    {"Has been coding for : ", 1}, {"Type of programs : ", 0}, {"(1) ", 2}, {"(2) ", 3},
    {"Languages most frequently used : ", 4}, {"Comments : ", 0}, {"(1) ", 5}, {"(2) ", 6}, {nullptr, 0},
};
const Line CourierLayout[] = {
    {"Modem speed : ", 1}, {"Area code : ", 2}, {"can they call LD? : ", 3}, {"Boards they can call :", 0},
    {"(1) ", 4}, {"(2) ", 5}, {"(3) ", 6}, {"Internet access ? : ", 7}, {"Comments :", 0},
    {"(1) ", 8}, {"(2) ", 9}, {nullptr, 0},
};
const Line DistroLayout[] = {
    {"Boards name : ", 1}, {"Number : ", 2}, {"Nodes : ", 3}, {"Modem speed : ", 4},
    {"Megs online / total : ", 5}, {"Type of board : ", 6}, {"Board has been up for : ", 7},
    {"Sysops alias : ", 8}, {"Amount of users : ", 9}, {"Calls per day : ", 10}, {"Comments : ", 0},
    {"(1) ", 11}, {"(2) ", 12}, {nullptr, 0},
};
const Line VgaLayout[] = {
    {"VGA or RIP? : ", 1}, {"What drawing programs? : ", 2}, {"Amount of experience : ", 3},
    {"Anything else? : ", 0}, {"(1) ", 4}, {"(2) ", 5}, {nullptr, 0},
};

struct RoleFile {
  const char* name;
  const Line* layout;
  int fields;
};

const RoleFile RoleFiles[] = {
    {"durgmusi.app", MusicianLayout, 6}, {"durgansi.app", AnsiLayout, 5},  {"durgcode.app", CoderLayout, 6},
    {"durgcour.app", CourierLayout, 9},  {"durgdist.app", DistroLayout, 12}, {"durgvga.app", VgaLayout, 5},
};

// 1996-03-09 21:07:45 UTC; the clock is fixed so the whole file is known.
constexpr time_t FixedNow = 826405665;
const char* const ExpectedStamp = "completed at 21:07:45 on 3/9/1996";

std::string HeaderAnswers[MaxFields + 1];  // 1-based, as the layouts number them
std::string RoleAnswers[MaxFields + 1];
int HeaderSnapshots = 0;
int RoleSnapshots = 0;
int StampOpens = 0;

// The run's forms, looked at while it goes on.
const Application* Watched = nullptr;

// The form the editor is on: the role form once one was chosen.
const Form& EditedForm() { return Watched->role.table != nullptr ? Watched->role : Watched->main; }

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "fuzz_headless: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  const Form& f = EditedForm();
  std::fprintf(stderr, "  %s form, field %d of %d, edited text of %d, cursor %d,%d\n",
               &f == &Watched->main ? "main" : "role", f.field + 1, f.table->count, f.edit.length, Screen.column,
               Screen.row);
  std::abort();
}

// What a form holds when its section is written, checked as it is taken: its
// text fields' answers, in order.
void Snapshot(std::string (&into)[MaxFields + 1], const Form& form) {
  int n = 0;
  for (int i = 0; i < form.table->count; ++i) {
    const Field& field = form.table->fields[i];
    std::string_view a = form.answers[i].View();
    if (field.kind != FieldKind::Text) {
      if (!a.empty()) Fail("a role line holds an answer", std::to_string(i + 1));
      continue;
    }
    if (static_cast<int>(a.size()) > field.width) Fail("an answer is longer than its field", std::to_string(i + 1));
    for (char c : a) {
      uint8_t b = static_cast<uint8_t>(c);
      if (b < 32 || b == 127) Fail("an answer holds a control code", std::to_string(b));
    }
    into[++n] = std::string(a);
  }
}

// The files go to a temporary directory of this process's own; the working
// directory stays where libFuzzer reads its inputs and leaves its findings.
int TempDir = -1;

int SnoopCreate(const char* name) {
  ++HeaderSnapshots;
  Snapshot(HeaderAnswers, Watched->main);
  return openat(TempDir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int SnoopAppend(const char* name) {
  if (RoleSnapshots == 0) {
    ++RoleSnapshots;
    Snapshot(RoleAnswers, Watched->role);
  } else {
    ++StampOpens;
  }
  return openat(TempDir, name, O_WRONLY | O_APPEND | O_CLOEXEC);
}

time_t FixedClock() { return FixedNow; }

void CheckFormState() {
  if (Screen.column < 1 || Screen.column > ScreenColumns || Screen.row < 1 || Screen.row > ScreenRows) {
    Fail("cursor off the screen");
  }
  const Form& f = EditedForm();
  if (f.field < 0 || f.field >= f.table->count) Fail("the editor outside the form");
  const Field& field = f.table->fields[f.field];
  if (field.width < 1 || field.width > 39) Fail("field width");
  if (f.edit.length > field.width) Fail("the edited text longer than its field");
  if (Screen.column != field.column + f.edit.length || Screen.row != field.row) {
    Fail("the cursor is not right after the edited text");
  }
}

void AppendSection(std::string& out, const Line* layout, const std::string (&answers)[MaxFields + 1]) {
  for (const Line* l = layout; l->label != nullptr; ++l) {
    out += l->label;
    if (l->answer != 0) out += answers[l->answer];
    out += "\r\n";
  }
}

std::string ReadFile(const char* name) {
  std::string bytes;
  int fd = openat(TempDir, name, O_RDONLY | O_CLOEXEC);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (f == nullptr) Fail("cannot read the application file", name);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// Shows where two files first differ.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "at byte " + std::to_string(i) + " of " + std::to_string(got.size()) + " (expected " +
         std::to_string(want.size()) + ")";
}

void CheckFiles(const RunResult& result) {
  const int status = result.status;
  std::vector<std::string> names;
  DIR* d = fdopendir(dup(TempDir));
  if (d == nullptr) Fail("cannot list the working directory");
  rewinddir(d);  // the duplicate shares the offset the last listing left
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);

  if (status != 0 && status != 255) Fail("exit status", std::to_string(status));
  // The role chosen on the main form, and the form the run took up for it.
  const RoleEntry* chosen = result.chosen ? &RoleEntryOf(result.role) : nullptr;
  if (chosen != nullptr && Watched->role.table != &RoleFieldTable(result.role)) Fail("the role form is not the chosen role's");
  if (result.stamped != (status == 0 && chosen != nullptr)) Fail("the stamp is not written exactly when a role form ended");
  if (chosen == nullptr) {
    if (!names.empty()) Fail("a file without a chosen role", names[0]);
    if (HeaderSnapshots != 0) Fail("the header was written without a chosen role");
    return;
  }
  if (names.size() != 1 || names[0] != chosen->file_name) Fail("the files left are not the application file alone");
  const RoleFile* role = nullptr;
  for (const RoleFile& r : RoleFiles) {
    if (names[0] == r.name) role = &r;
  }
  if (role == nullptr) Fail("unknown application file name", names[0]);
  if (HeaderSnapshots != 1) Fail("the header section was not written exactly once");

  std::string want;
  AppendSection(want, HeaderLayout, HeaderAnswers);
  // The role form ran to its end exactly when the run ended normally; an end
  // of input inside it leaves the header section alone.
  if (status == 0) {
    if (RoleSnapshots != 1 || StampOpens != 1) Fail("the role section and the stamp were not each written once");
    int text_fields = 0;
    for (int i = 0; i < Watched->role.table->count; ++i) text_fields += Watched->role.table->fields[i].kind == FieldKind::Text;
    if (text_fields != role->fields) Fail("the role form that ran is not the file's");
    AppendSection(want, role->layout, RoleAnswers);
    want += "\r\n";
    want += ExpectedStamp;
    want += "\r\n";
  } else if (RoleSnapshots != 0) {
    Fail("a role section after an end of input");
  }
  std::string got = ReadFile(names[0].c_str());
  if (std::getenv("DURGAPP_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "fuzz_headless: status %d, %s of %zu bytes\n", status, names[0].c_str(), got.size());
  }
  if (got != want) Fail("the application file is not what the forms held", FirstDifference(got, want));
  unlinkat(TempDir, names[0].c_str(), 0);
}

char TempDirName[4096];

void RemoveTempDir() {
  for (const RoleFile& r : RoleFiles) unlinkat(TempDir, r.name, 0);
  rmdir(TempDirName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/durgapp-fuzz-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr || (TempDir = open(buf.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    std::perror("fuzz_headless: temporary directory");
    std::exit(1);
  }
  std::snprintf(TempDirName, sizeof TempDirName, "%s", buf.data());
  // Room for any answer up front: a run that allocates nothing it keeps is
  // not run a second time by the leak check.
  for (int i = 0; i <= MaxFields; ++i) {
    HeaderAnswers[i].reserve(64);
    RoleAnswers[i].reserve(64);
  }
  std::atexit(RemoveTempDir);
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const RoleFile& r : RoleFiles) unlinkat(TempDir, r.name, 0);
  HeaderSnapshots = RoleSnapshots = StampOpens = 0;
  AppFileSystem files = PosixAppFileOps;
  files.create = SnoopCreate;
  files.append = SnoopAppend;
  files.now = FixedClock;

  HeadlessBackend backend(std::vector<int>(data, data + size));
  Application application;
  application.file.ops = &files;
  Watched = &application;
  // The intro takes one key, or two for an extended key (a 0 first).
  const uint32_t intro_reads = size > 0 && data[0] == 0 ? 2 : 1;
  backend.observer = [&backend, intro_reads](bool frame) {
    if (!frame && backend.key_reads > intro_reads) CheckFormState();
  };
  ResetProgramState();
  RunResult result = RunHeadless(backend, application);

  CheckFiles(result);
  return 0;
}
