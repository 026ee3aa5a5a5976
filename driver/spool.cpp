#include "driver/spool.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "console/cp437.h"
#include "driver/session.h"
#include "questionnaire/role.h"

namespace {

// What the completion line starts with (appfile's CompletionLine).
constexpr std::string_view CompletedAt = "completed at ";
constexpr char RecordName[] = "session.txt";

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "(3) " and its number's length, or 0.
size_t NumberedPrefix(std::string_view line) {
  if (line.empty() || line[0] != '(') return 0;
  size_t i = 1;
  while (i < line.size() && i < 4 && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == 1 || line.substr(i, 2) != ") ") return 0;
  return i + 2;
}

// One line as an answer: "label : value", "label :" (a heading), "(N) value"
// under the last heading, or a line of no form.
Answer LineAnswer(std::string_view line, std::string& heading) {
  if (size_t n = NumberedPrefix(line)) {
    std::string number(line.substr(0, n - 1));  // "(3)"
    return {heading.empty() ? number : heading + " " + number, std::string(line.substr(n))};
  }
  size_t colon = line.find(" : ");
  if (colon != std::string_view::npos) {
    heading = std::string(line.substr(0, colon));
    return {heading, std::string(line.substr(colon + 3))};
  }
  if (line.size() >= 2 && line.substr(line.size() - 2) == " :") {
    heading = std::string(line.substr(0, line.size() - 2));
    return {heading, ""};
  }
  return {"", std::string(line)};
}

std::string Printable(std::string_view bytes) {
  std::string out;
  AppendEscaped(out, bytes, false);
  return out;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Characters as a terminal counts them (every glyph here takes one column).
size_t Width(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string Cut(const std::string& utf8, size_t width) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && n++ == width) return utf8.substr(0, i);
  }
  return utf8;
}

enum class State { Complete, Incomplete, Unreadable };
constexpr const char* StateNames[] = {"complete", "incomplete", "unreadable"};

struct Listed {
  std::string path;  // as the sysop named the spool, and below it
  std::string role;
  State state = State::Unreadable;
  std::string why;   // for an unreadable one
  timespec modified{};
  bool truncated = false;
  ApplicationText text;
  std::vector<std::pair<std::string, std::string>> record;  // the session record's fields, decoded
};

std::vector<std::pair<std::string, std::string>> ReadRecord(int dir_fd) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string text;
  bool truncated = false;
  struct stat st {};
  if (!ReadRegularFile(dir_fd, RecordName, RecordBytesMax, text, truncated, st)) return fields;
  for (std::string_view line : Lines(text)) {
    size_t eq = line.find('=');
    std::string value;
    if (eq == std::string_view::npos || eq == 0 || !DecodeValue(line.substr(eq + 1), value)) continue;
    fields.emplace_back(std::string(line.substr(0, eq)), value);
  }
  return fields;
}

// The application files of one directory (the spool, or a session's).
void ListDirectory(int dir_fd, const std::string& path, bool with_record, std::vector<Listed>& found,
                   std::vector<std::string>& sessions) {
  int fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  std::vector<Listed> here;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      sessions.push_back(name);
      continue;
    }
    std::string role = RoleOfFile(name);
    if (role.empty() || !S_ISREG(st.st_mode)) continue;  // not an application file, or a link, a FIFO, ...
    Listed l;
    l.path = path + "/" + name;
    l.role = role;
    l.modified = st.st_mtim;
    std::string text;
    if (!ReadRegularFile(dir_fd, name.c_str(), ApplicationBytesMax, text, l.truncated, st)) {
      if (errno == ELOOP || errno == EPERM) continue;  // replaced by a link or another kind meanwhile
      l.why = std::strerror(errno);
      here.push_back(l);
      continue;
    }
    l.modified = st.st_mtim;
    l.text = ParseApplication(text);
    l.state = l.text.complete && !l.truncated ? State::Complete : State::Incomplete;
    here.push_back(l);
  }
  closedir(d);
  if (with_record && !here.empty()) {
    auto record = ReadRecord(dir_fd);
    for (Listed& l : here) l.record = record;
  }
  found.insert(found.end(), here.begin(), here.end());
}

std::string LocalTime(const timespec& t) {
  std::tm local{};
  localtime_r(&t.tv_sec, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// A text in quotes, or null when there is none.
void AppendJsonStringOrNull(std::string& out, bool given, std::string_view utf8) {
  if (given) {
    AppendJsonString(out, utf8);
  } else {
    out += "null";
  }
}

// The file: where it is, the role it is for and the state it is in.
void AppendJsonFile(std::string& out, const Listed& l) {
  out += "\"path\":";
  AppendJsonString(out, Printable(l.path));
  out += ",\"role\":";
  AppendJsonString(out, l.role);
  out += ",\"state\":";
  AppendJsonString(out, StateNames[static_cast<int>(l.state)]);
  out += l.state == State::Complete ? ",\"complete\":true" : ",\"complete\":false";
}

// When the session started (its record's last "started"), when the form
// was completed (a complete file's last line), when the file was written.
void AppendJsonTimes(std::string& out, const Listed& l) {
  std::string started;
  for (const auto& [key, value] : l.record) {
    if (key == "started") started = value;
  }
  out += ",\"started\":";
  AppendJsonStringOrNull(out, !started.empty(), Cp437ToUtf8(started));
  out += ",\"completed_at\":";
  AppendJsonStringOrNull(out, l.state == State::Complete, Cp437ToUtf8(l.text.completed_at));
  out += ",\"modified\":";
  AppendJsonString(out, UtcStamp(l.modified.tv_sec));
}

// Only where they apply: why the file could not be read, and that it was
// read only in part.
void AppendJsonProblems(std::string& out, const Listed& l) {
  if (l.state == State::Unreadable) {
    out += ",\"error\":";
    AppendJsonString(out, l.why);
  }
  if (l.truncated) out += ",\"truncated\":true";
}

void AppendJsonAnswers(std::string& out, const std::vector<Answer>& answers) {
  out += ",\"answers\":[";
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"label\":";
    AppendJsonString(out, Cp437ToUtf8(answers[i].label));
    out += ",\"value\":";
    AppendJsonString(out, Cp437ToUtf8(answers[i].value));
    out += '}';
  }
  out += ']';
}

// The session record's fields in its order, when there is a record.
void AppendJsonSession(std::string& out, const std::vector<std::pair<std::string, std::string>>& record) {
  if (record.empty()) return;
  out += ",\"session\":{";
  for (size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, Cp437ToUtf8(record[i].first));
    out += ':';
    AppendJsonString(out, Cp437ToUtf8(record[i].second));
  }
  out += '}';
}

// One application as one JSON object on a line of its own.
void AppendJson(std::string& out, const Listed& l) {
  out += '{';
  AppendJsonFile(out, l);
  AppendJsonTimes(out, l);
  AppendJsonProblems(out, l);
  AppendJsonAnswers(out, l.text.answers);
  AppendJsonSession(out, l.record);
  out += "}\n";
}

void AppendText(std::string& out, const std::vector<Listed>& found) {
  // The columns are as wide as their widest entry, the answers at most as
  // wide as their fields.
  constexpr size_t Columns = 6;
  constexpr size_t Widest[Columns] = {16, 14, 10, 25, 25, 13};
  std::vector<std::array<std::string, Columns>> rows;
  size_t width[Columns] = {};
  for (const Listed& l : found) {
    std::array<std::string, Columns> row = {LocalTime(l.modified), l.role, StateNames[static_cast<int>(l.state)]};
    for (int i = 0; i < 3; ++i) {
      std::string value = Cut(Cp437ToUtf8(l.text.first[i]), Widest[3 + i]);
      row[3 + i] = value.empty() ? "-" : value;
    }
    for (size_t c = 0; c < Columns; ++c) width[c] = std::max(width[c], Width(row[c]));
    rows.push_back(row);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < Columns; ++c) {
      out += rows[r][c];
      out.append(width[c] - Width(rows[r][c]) + 2, ' ');
    }
    out += Printable(found[r].path);
    out += '\n';
  }
}

}  // namespace

ApplicationText ParseApplication(std::string_view text) {
  ApplicationText a;
  std::vector<std::string_view> lines = Lines(text);
  size_t n = lines.size();
  if (n >= 2 && lines[n - 2].empty() && lines[n - 1].substr(0, CompletedAt.size()) == CompletedAt) {
    a.complete = true;
    a.completed_at = std::string(lines[n - 1].substr(CompletedAt.size()));
    n -= 2;
  }
  std::string heading;
  for (size_t i = 0; i < n; ++i) {
    if (lines[i].empty()) continue;
    Answer answer = LineAnswer(lines[i], heading);
    if (i < 3 && !answer.label.empty()) a.first[i] = answer.value;
    a.answers.push_back(answer);
  }
  return a;
}

bool ReadRegularFile(int dir_fd, const char* name, size_t max, std::string& text, bool& truncated, struct stat& st) {
  text.clear();
  truncated = false;
  int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISREG(st.st_mode) ? errno : EPERM;
    close(fd);
    errno = e;
    return false;
  }
  text.resize(max + 1);
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  truncated = got > max;
  text.resize(got > max ? max : got);
  return true;
}

std::string RoleName(Role role) {
  // The role line's text without its colour codes (a backquote and two
  // characters each).
  std::string_view text = RoleEntryOf(role).normal_text;
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') {
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::string RoleOfFile(std::string_view name) {
  for (const RoleEntry& e : RoleTable) {
    if (e.file_name == name) return RoleName(e.role);
  }
  return "";
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char utf8[4];
    out.append(utf8, static_cast<size_t>(EncodeUtf8(Cp437ToUnicode[c], utf8)));
  }
  return out;
}

bool ListSpool(const char* dir, bool json, std::string& out, std::string& warnings, char* why, size_t why_size) {
  int spool = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (spool < 0) {
    std::snprintf(why, why_size, "cannot read %s: %s", dir, std::strerror(errno));
    return false;
  }
  warnings.clear();
  std::vector<Listed> found;
  std::vector<std::string> sessions;
  std::string top = dir;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  ListDirectory(spool, top, false, found, sessions);
  for (const std::string& name : sessions) {
    int session = openat(spool, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (session < 0) {
      // Gone meanwhile or replaced by a link: nothing to say. Not ours to read: said.
      if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        warnings += "cannot read " + Printable(top + "/" + name) + ": " + std::strerror(errno) + "\n";
      }
      continue;
    }
    std::vector<std::string> deeper;  // one level only
    ListDirectory(session, top + "/" + name, true, found, deeper);
    close(session);
  }
  close(spool);
  std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
    return a.path < b.path;
  });
  out.clear();
  if (json) {
    for (const Listed& l : found) AppendJson(out, l);
  } else {
    AppendText(out, found);
  }
  return true;
}
