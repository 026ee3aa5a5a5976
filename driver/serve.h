#pragma once
// Serving the questionnaire to a board's callers: the door's drop file, the
// caller's connection, and the directory of its own that each session
// writes into.
#include <cstddef>
#include <string>

// What a DOOR32.SYS drop file says: line 1 the comm type (0 local, 1 serial,
// 2 telnet), line 2 the inherited handle, line 6 the user's real name, line 7
// the user's handle (alias), line 9 the minutes left, line 10 the emulation
// (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most), line 11 the node. The
// other lines (speed, board, record number, security level) are not used.
enum class DoorComm { Local, Telnet, Unusable };
// Bytes of a name kept (a longer one is cut).
constexpr size_t DoorNameMax = 64;
struct Door32 {
  DoorComm comm = DoorComm::Unusable;
  int handle = -1;          // for DoorComm::Telnet: the connection's descriptor
  std::string real_name;    // "" when the file does not say
  std::string alias;
  long minutes_left = -1;   // -1 when the file does not say
  long emulation = -1;
  long node = -1;
};
constexpr long DoorEmulationAscii = 0;

// Reads the drop file's text (text, length): on a file this program cannot
// use, comm is Unusable and why holds a one-line reason. Only lines 1 and 2
// must be there; the others may be missing or hold anything.
Door32 ParseDoor32(const char* text, size_t length, char* why, size_t why_size);

// Whether fd is a connected stream socket, as a caller's connection is
// (a file, a pipe, a terminal, a listening or an unconnected socket are
// not); false with a one-line reason in why.
bool IsConnectedStreamSocket(int fd, char* why, size_t why_size);

// The far end of a connected socket: "192.0.2.7:4711", "[2001:db8::7]:4711"
// (an IPv4 caller on an IPv6 socket as IPv4), "local" for a UNIX socket; ""
// when it cannot be told.
std::string SocketPeer(int fd);

// The caller's end of an SSH connection, from SSH_CONNECTION ("client port
// server port", as sshd sets it), in the same form; "" for anything else.
std::string SshPeer(const char* ssh_connection);

// The longest name a session directory gets (EnterSessionDirectory), and the
// longest name of a file inside it.
constexpr size_t SessionNameMax = 31;
constexpr size_t SessionFileNameMax = 16;
// Whether a directory of this name can hold the session directories: not
// empty, and short enough that a file in a session directory in it stays
// within PATH_MAX. False with a one-line reason in why.
bool SessionDirectoryUsable(const char* dir, char* why, size_t why_size);

// Makes a new directory inside dir for one session, named after the start
// time in UTC and the process (20261222-071500-12345, a "-2" and on added
// should the name be taken), mode 0770 less the umask (never open to
// others), and makes it the current directory. Its name goes to name (at
// least SessionNameMax + 1 bytes). False with a one-line reason in why.
bool EnterSessionDirectory(const char* dir, char* name, size_t name_size, char* why, size_t why_size);
