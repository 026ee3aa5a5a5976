#pragma once
// What the board learns of each served session: one log line at its end
// and, in its session directory, session.txt beside the application file.
// Both carry the same key=value fields, in the order of SessionRecord.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

// A field left empty is left out. Every value is the bytes it was given
// (from the caller, the drop file, the program); EncodeValue makes it safe.
struct SessionRecord {
  std::string started;      // the start, UTC: 2026-12-22T07:15:00Z
  std::string session;      // the session directory's name
  std::string mode;         // telnet, door32 or terminal
  std::string peer;         // the caller's address and port
  std::string term;         // the terminal type the caller's side names
  std::string charset;      // cp437 or utf8
  std::string color;        // the colour method: palette, truecolor, 256 or 16
  std::string door_user;    // the drop file's user name, handle and node
  std::string door_handle;
  std::string door_node;
  std::string role;         // the role applied for, as the form names it
  std::string file;         // the application file's name
  std::string outcome;      // see SessionOutcome; empty while the session runs
  std::string reason;       // why it did not start
  std::string seconds;      // how long it lasted
  std::string on_complete;  // how the --on-complete program ended
};

struct RecordField {
  const char* key;
  std::string SessionRecord::*value;
};
extern const RecordField RecordFields[16];

// Appends bytes with every byte outside printable ASCII as \xNN, and a
// backslash (and, when quote, a double quote) after a backslash of its own.
void AppendEscaped(std::string& out, std::string_view bytes, bool quote);

// A value as it stands after "key=": as it is when it is printable ASCII
// without a blank, a quote or a backslash; otherwise in double quotes, with
// \" and \\, and every byte outside printable ASCII as \xNN. So no control
// byte ever reaches a log or a terminal, and a line stays one line.
std::string EncodeValue(std::string_view raw);
// The reverse, for a value as a record holds it; false when it is not one
// EncodeValue could have made.
bool DecodeValue(std::string_view encoded, std::string& raw);

// The record's fields joined by separator, each as key=value.
std::string FormatRecord(const SessionRecord& record, char separator);

// Syslog priorities, as systemd reads them at the start of a line.
constexpr int LogError = 3, LogWarning = 4, LogInfo = 6;
// The priority of the log line for an ended session.
int RecordPriority(const SessionRecord& record);
// The log line: "<6>" and the fields, one line.
std::string LogLine(const SessionRecord& record);

// Writes session.txt in the current directory whole: into session.txt.new,
// which then replaces it (a reader sees the old record or the new one,
// never half of one). False with a one-line reason in why.
bool WriteSessionRecord(const SessionRecord& record, char* why, size_t why_size);
// Removes session.txt and the session directory (by its path), once the
// session wrote no application file; a directory that holds anything else
// is left.
void RemoveSessionDirectory(const char* path);

// How a session ended, for the log: the exit status, whether its file ends
// with the completion line, and the cause the backend noted when it broke
// the run off ("" when none): "error=N" for a file error, "completed" once
// the completion line is in the file, "left" after Escape on the main form,
// otherwise the cause.
std::string SessionOutcome(int status, bool completed, const char* broken_off);

// "2026-12-22T07:15:00Z"
std::string UtcStamp(time_t t);
