#pragma once
// Reading what the sessions left in a spool: the application files, what
// each holds and whether it is complete, and the session records beside
// them. Everything read is callers' input: no link is followed, only
// regular files are read, each up to a bound, and nothing of it reaches the
// sysop's terminal unless made printable.
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "questionnaire/role.h"

// More than any application file holds (a few KB): a larger file is read
// only this far. And the same for a session record.
constexpr size_t ApplicationBytesMax = 16384;
constexpr size_t RecordBytesMax = 8192;

struct Answer {
  std::string label;  // "Modem speed"; a numbered line under its heading: "Comments (1)"; "" for a line of no form
  std::string value;  // the bytes after the label, as typed (CP437)
};

struct ApplicationText {
  std::vector<Answer> answers;  // every line but the empty one and the completion line, in file order
  std::string first[3];         // the values of lines 1 to 3: the real name, the alias, the voice phone
  bool complete = false;        // it ends with an empty line and the completion line
  std::string completed_at;     // what follows "completed at ": "21:07:45 on 3/9/1996"
};

// Splits an application file's text (CR LF lines, LF taken too).
ApplicationText ParseApplication(std::string_view text);

// Reads the regular file name in the directory dir_fd (AT_FDCWD: the
// current one), never through a link and without waiting on it, up to max
// bytes; st gets its status, truncated whether it holds more. False (errno
// set) when it is not a regular file or cannot be read.
bool ReadRegularFile(int dir_fd, const char* name, size_t max, std::string& text, bool& truncated, struct stat& st);

// A role as its role line names it ("Courier", "Ansi Artist").
std::string RoleName(Role role);
// The role whose application file has this name; "" when no role's file
// has this name.
std::string RoleOfFile(std::string_view name);

// CP437 bytes as the UTF-8 of the glyphs they show (control codes
// included, as their glyphs): printable anywhere.
std::string Cp437ToUtf8(std::string_view bytes);

// The applications in dir, each complete, incomplete or unreadable, newest
// first: the files named as application files directly in dir and in its
// session directories (its sub-directories, one level). As text (one line
// each: time, role, state, name, alias, voice phone, path) or as JSON (one
// object a line). A session directory that cannot be read is said in
// warnings, a line each. False with a one-line reason when dir cannot be
// read.
bool ListSpool(const char* dir, bool json, std::string& out, std::string& warnings, char* why, size_t why_size);
