#pragma once
// Serving the questionnaire to a board's callers: the door's drop file, and
// the directory of its own that each session writes into.
#include <cstddef>

// What a DOOR32.SYS drop file says about the caller's connection: line 1 the
// comm type (0 local, 1 serial, 2 telnet), line 2 the inherited handle. The
// other lines (the board, the user's names, the time left) are not used.
enum class DoorComm { Local, Telnet, Unusable };
struct Door32 {
  DoorComm comm;
  int handle;  // for DoorComm::Telnet: the connection's descriptor
};

// Reads the drop file's text (text, length): on a file this program cannot
// use, comm is Unusable and why holds a one-line reason.
Door32 ParseDoor32(const char* text, size_t length, char* why, size_t why_size);

// Makes a new directory inside dir for one session, named after the start
// time in UTC and the process (20261222-071500-12345, a "-2" and on added
// should the name be taken), readable by the owner alone, and makes it the
// current directory. False with a one-line reason in why.
bool EnterSessionDirectory(const char* dir, char* why, size_t why_size);
