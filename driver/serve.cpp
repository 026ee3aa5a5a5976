/*
 * Works out who a caller is and gives the session a directory to write in. ParseDoor32 reads the
 * drop file through LineNumber and LineText, which both locate their line with FindLine;
 * SocketPeer and SshPeer both format through AddressAndPort, so an address looks the same
 * whichever way it came. EnterSessionDirectory runs SessionDirectoryUsable before it makes
 * anything, then changes the current directory of the whole process. Nothing is kept between
 * calls: failures come back as return values, with the reason in the caller's buffer where one is
 * taken.
 */
#include "driver/serve.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where line n (1-based) of text starts, and its length without the line
// end; false when the text has fewer lines.
bool FindLine(const char* text, size_t length, int n, size_t& start, size_t& line_length) {
  size_t i = 0;
  for (int line = 1; line < n; ++line) {
    while (i < length && text[i] != '\n') ++i;
    if (i == length) return false;
    ++i;
  }
  if (i == length && n > 1) return false;
  size_t end = i;
  while (end < length && text[end] != '\n') ++end;
  if (end > i && text[end - 1] == '\r') --end;
  start = i;
  line_length = end - i;
  return true;
}

// Line n as a whole non-negative number, with blanks around it allowed; -1
// when the line is missing or holds anything else.
long LineNumber(const char* text, size_t length, int n) {
  size_t i = 0, line_length = 0;
  if (!FindLine(text, length, n, i, line_length)) return -1;
  size_t end = i + line_length;
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  long value = 0;
  int digits = 0;
  // Nine digits at most keep value within 999999999, which fits a 32-bit long and the int that
  // ParseDoor32 casts the handle to. A tenth digit stays unread, so the i < end test below turns
  // the line into -1.
  while (i < end && text[i] >= '0' && text[i] <= '9' && digits < 9) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (digits == 0 || i < end) return -1;
  return value;
}

// Line n as text, at most DoorNameMax bytes; "" when it is missing.
std::string LineText(const char* text, size_t length, int n) {
  size_t i = 0, line_length = 0;
  if (!FindLine(text, length, n, i, line_length)) return "";
  return std::string(text + i, line_length < DoorNameMax ? line_length : DoorNameMax);
}

std::string AddressAndPort(int family, const void* address, unsigned port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (inet_ntop(family, address, text, sizeof text) == nullptr) return "";
  char out[INET6_ADDRSTRLEN + 16];
  // IPv6 gets brackets because its own colons would run into the one before the port.
  std::snprintf(out, sizeof out, family == AF_INET6 ? "[%s]:%u" : "%s:%u", text, port);
  return out;
}

}  // namespace

Door32 ParseDoor32(const char* text, size_t length, char* why, size_t why_size) {
  Door32 door;
  long comm = LineNumber(text, length, 1);
  long handle = LineNumber(text, length, 2);
  if (comm < 0 || handle < 0) {
    std::snprintf(why, why_size, "not a DOOR32.SYS file: lines 1 and 2 must be the comm type and the handle");
    return door;
  }
  if (comm != 0 && comm != 2) {
    std::snprintf(why, why_size, "comm type %ld is not supported (0 local and 2 telnet are)", comm);
    return door;
  }
  // comm leaves Unusable only here, after both checks, so the early returns above hand back a door
  // marked unusable.
  door.comm = comm == 0 ? DoorComm::Local : DoorComm::Telnet;
  door.handle = comm == 2 ? static_cast<int>(handle) : -1;
  door.real_name = LineText(text, length, 6);
  door.alias = LineText(text, length, 7);
  // A missing or malformed line gives -1, the same as the field's default, so it does not reject
  // the file.
  door.minutes_left = LineNumber(text, length, 9);
  door.emulation = LineNumber(text, length, 10);
  door.node = LineNumber(text, length, 11);
  return door;
}

bool IsConnectedStreamSocket(int fd, char* why, size_t why_size) {
  int type = 0;
  socklen_t type_length = sizeof type;
  // This fails for a descriptor that is no socket at all, such as a file or a pipe; getpeername
  // below catches listening and unconnected sockets.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0) {
    std::snprintf(why, why_size, "descriptor %d is not a connected socket: %s", fd, std::strerror(errno));
    return false;
  }
  if (type != SOCK_STREAM) {
    std::snprintf(why, why_size, "descriptor %d is not a stream socket", fd);
    return false;
  }
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    std::snprintf(why, why_size, "descriptor %d is not a connected socket: %s", fd, std::strerror(errno));
    return false;
  }
  return true;
}

std::string SocketPeer(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
  if (peer.ss_family == AF_INET) {
    const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(peer);
    return AddressAndPort(AF_INET, &a.sin_addr, ntohs(a.sin_port));
  }
  if (peer.ss_family == AF_INET6) {
    const sockaddr_in6& a = reinterpret_cast<const sockaddr_in6&>(peer);
    // An IPv4 caller on an IPv6 socket arrives as a mapped address, whose last 4 of 16 bytes are
    // the IPv4 address, hence the offset 12.
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      return AddressAndPort(AF_INET, a.sin6_addr.s6_addr + 12, ntohs(a.sin6_port));
    }
    return AddressAndPort(AF_INET6, &a.sin6_addr, ntohs(a.sin6_port));
  }
  if (peer.ss_family == AF_UNIX) return "local";
  return "";
}

std::string SshPeer(const char* ssh_connection) {
  if (ssh_connection == nullptr) return "";
  char address[INET6_ADDRSTRLEN] = "";
  unsigned port = 0;
  char rest = 0;
  // The final %c must find a character after the port, so a string that ends there scans as 2 and
  // is turned down. %5u can read up to 99999, hence the range check.
  if (std::sscanf(ssh_connection, "%45s %5u %c", address, &port, &rest) != 3 || port > 65535) return "";
  unsigned char binary[sizeof(in6_addr)];
  if (inet_pton(AF_INET, address, binary) == 1) return AddressAndPort(AF_INET, binary, port);
  if (inet_pton(AF_INET6, address, binary) == 1) return AddressAndPort(AF_INET6, binary, port);
  return "";
}

bool SessionDirectoryUsable(const char* dir, char* why, size_t why_size) {
  size_t length = std::strlen(dir);
  if (length == 0) {
    std::snprintf(why, why_size, "--dir must name a directory, not ''");
    return false;
  }
  // dir/NAME/FILE and its terminating NUL.
  size_t longest = length + 1 + SessionNameMax + 1 + SessionFileNameMax + 1;
  // The added parts come to 1 + 31 + 1 + 16 + 1 = 50, so with a PATH_MAX of 4096 the longest dir
  // accepted has 4046 characters.
  if (longest > PATH_MAX) {
    std::snprintf(why, why_size, "--dir is too long: %zu characters, at most %zu leave room for a session's files",
                  length, static_cast<size_t>(PATH_MAX) - (longest - length));
    return false;
  }
  return true;
}

bool EnterSessionDirectory(const char* dir, char* name, size_t name_size, char* why, size_t why_size) {
  if (!SessionDirectoryUsable(dir, why, why_size)) return false;
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  char path[PATH_MAX];
  for (int attempt = 1; attempt <= 100; ++attempt) {
    int n = attempt == 1 ? std::snprintf(name, name_size, "%s-%ld", stamp, static_cast<long>(getpid()))
                         : std::snprintf(name, name_size, "%s-%ld-%d", stamp, static_cast<long>(getpid()), attempt);
    // snprintf returns the length it wanted to write, so a result at or above the buffer size
    // means the text was cut; going on would make a directory under a shortened name.
    if (n < 0 || static_cast<size_t>(n) >= name_size ||
        static_cast<size_t>(std::snprintf(path, sizeof path, "%s/%s", dir, name)) >= sizeof path) {
      std::snprintf(why, why_size, "the session directory's name does not fit in %s", dir);
      return false;
    }
    // mkdir makes it or fails: never a directory another session made.
    if (mkdir(path, 0770) == 0) {
      if (chdir(path) == 0) return true;
      // The reason is written before rmdir, which may change errno.
      std::snprintf(why, why_size, "cannot enter %s: %s", path, std::strerror(errno));
      rmdir(path);
      return false;
    }
    // Only a taken name is worth another attempt. After the hundredth clash errno is still EEXIST,
    // so the message below reports that.
    if (errno != EEXIST) break;
  }
  std::snprintf(why, why_size, "cannot make a directory in %s: %s", dir, std::strerror(errno));
  return false;
}
