/*
 * Turns a session's record into key=value text, for a log line and for session.txt, and reads
 * single values back. FormatRecord walks RecordFields and passes each filled field through
 * EncodeValue; LogLine and WriteSessionRecord build on it with different separators. EncodeValue
 * and DecodeValue both rest on Bare and on the same escapes, so a change to one side needs the
 * other. WriteSessionRecord and RemoveSessionDirectory name the record relative to the current
 * directory, so the process must already be in the session directory.
 */
#include "driver/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

const RecordField RecordFields[16] = {
    {"started", &SessionRecord::started},       {"session", &SessionRecord::session},
    {"mode", &SessionRecord::mode},             {"peer", &SessionRecord::peer},
    {"term", &SessionRecord::term},             {"charset", &SessionRecord::charset},
    {"color", &SessionRecord::color},           {"door_user", &SessionRecord::door_user},
    {"door_handle", &SessionRecord::door_handle}, {"door_node", &SessionRecord::door_node},
    {"role", &SessionRecord::role},             {"file", &SessionRecord::file},
    {"outcome", &SessionRecord::outcome},       {"reason", &SessionRecord::reason},
    {"seconds", &SessionRecord::seconds},       {"on_complete", &SessionRecord::on_complete},
};
// Stops the build when a string is added to SessionRecord without a row in the table: 17 strings
// against 16 rows. The size comparison works because the struct holds nothing but strings.
static_assert(sizeof(SessionRecord) == std::size(RecordFields) * sizeof(std::string),
              "every field of the record has its key");

namespace {

constexpr char RecordName[] = "session.txt";
constexpr char RecordNewName[] = "session.txt.new";

// A blank (0x20) is left out because it separates the fields of a log line, so a value containing
// one must be quoted.
bool Bare(unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '\\'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the message in
      // WriteSessionRecord.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view bytes, bool quote) {
  // Unsigned, so that byte 0xE9 prints as \xE9; a negative char would be widened to eight hex
  // digits.
  for (unsigned char c : bytes) {
    if (c == '\\' || (quote && c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
}

std::string EncodeValue(std::string_view raw) {
  // An empty value is not bare: it comes out as a pair of quotes.
  bool bare = !raw.empty();
  for (unsigned char c : raw) bare = bare && Bare(c);
  if (bare) return std::string(raw);
  std::string out = "\"";
  AppendEscaped(out, raw, true);
  return out + "\"";
}

bool DecodeValue(std::string_view encoded, std::string& raw) {
  raw.clear();
  if (encoded.empty() || encoded[0] != '"') {
    for (unsigned char c : encoded) {
      if (!Bare(c)) return false;
    }
    raw = std::string(encoded);
    return true;
  }
  // A lone quote is both the first and the last character, so the length has to be tested too.
  if (encoded.size() < 2 || encoded.back() != '"') return false;
  std::string_view inner = encoded.substr(1, encoded.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(inner[i]);
    if (c == '"' || c < 0x20 || c >= 0x7F) return false;
    if (c != '\\') {
      raw += static_cast<char>(c);
      continue;
    }
    if (i + 1 < inner.size() && (inner[i + 1] == '"' || inner[i + 1] == '\\')) {
      raw += inner[++i];
    } else if (i + 3 < inner.size() && inner[i + 1] == 'x' && HexDigit(inner[i + 2]) >= 0 &&
               HexDigit(inner[i + 3]) >= 0) {
      // For \xE9 this is 14 * 16 + 9 = 233. Adding 3 here and 1 in the loop header passes all four
      // characters.
      raw += static_cast<char>(HexDigit(inner[i + 2]) * 16 + HexDigit(inner[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::string FormatRecord(const SessionRecord& record, char separator) {
  std::string out;
  for (const RecordField& f : RecordFields) {
    const std::string& value = record.*f.value;
    if (value.empty()) continue;
    // Testing out rather than the index means skipped fields leave no leading or doubled
    // separator.
    if (!out.empty()) out += separator;
    out += f.key;
    out += '=';
    out += EncodeValue(value);
  }
  return out;
}

int RecordPriority(const SessionRecord& record) {
  // rfind with position 0 matches only at the start, so this is a prefix test.
  if (record.outcome == "not-started" || record.outcome.rfind("error=", 0) == 0) return LogError;
  if (!record.on_complete.empty() && record.on_complete != "0") return LogWarning;
  return LogInfo;
}

std::string LogLine(const SessionRecord& record) {
  return "<" + std::to_string(RecordPriority(record)) + ">" + FormatRecord(record, ' ') + "\n";
}

bool WriteSessionRecord(const SessionRecord& record, char* why, size_t why_size) {
  std::string text = FormatRecord(record, '\n') + "\n";
  // A file left by an interrupted write would make the O_EXCL open below fail.
  unlink(RecordNewName);
  int fd = open(RecordNewName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // The data is flushed before the rename; otherwise a crash could leave session.txt naming a file
  // whose contents never reached the disk.
  bool ok = fd >= 0 && WriteAllTo(fd, text) && fdatasync(fd) == 0;
  // Saved at once, because close and unlink may overwrite errno before the message is built.
  int e = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && rename(RecordNewName, RecordName) == 0) return true;
  if (ok) e = errno;
  unlink(RecordNewName);
  std::snprintf(why, why_size, "cannot write %s: %s", RecordName, std::strerror(e));
  return false;
}

void RemoveSessionDirectory(const char* path) {
  unlink(RecordName);
  unlink(RecordNewName);
  // rmdir refuses a directory that is not empty, which is what keeps one with other files in it. A
  // relative path would resolve from the current directory.
  rmdir(path);
}

std::string SessionOutcome(int status, bool completed, const char* broken_off) {
  // Statuses 0, 1 and 255 are not file errors. Among them the completion line decides first, so
  // status 255 with a completed file gives "completed", and status 1 without one gives the cause
  // or "interrupted".
  if (status != 0 && status != 1 && status != 255) return "error=" + std::to_string(status);
  if (completed) return "completed";
  if (status == 0) return "left";
  return broken_off != nullptr && *broken_off != '\0' ? broken_off : "interrupted";
}

std::string UtcStamp(time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}
