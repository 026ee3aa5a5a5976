// End to end over telnet: durgapp --telnet behind systemd-socket-activate
// (the inetd convention) on 127.0.0.1, reached by a small telnet client of
// the test's own, by Debian's telnet and PuTTY's plink in tmux panes, and
// by fifty callers at once; and durgapp --door32 on a connection the test
// accepted itself, as a board hands it over. Every wait is bounded; every
// process started is stopped and every directory removed.
#include "tmux_pane.h"
#include "tests/support/testsupport.h"

#include "driver/serve.h"
#include "driver/session.h"
#include "driver/spool.h"
#include "questionnaire/fields.h"
#include "support/bbsterminal.h"
#include "support/testsupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

constexpr char IAC = '\xFF', SB = '\xFA', SE = '\xF0', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE';
constexpr char TTYPE = 24, NAWS = 31;

const std::string Stamp = "\r\ncompleted at [0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{1,2}/[0-9]{1,2}/[0-9]{4}\r\n";

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

// A log line's (or a session record's) fields: "<6>key=value key=\"a b\"",
// with "priority" for the number in front. A field that does not read as
// one is kept under "?".
std::map<std::string, std::string> LogFields(const std::string& line, char separator = ' ') {
  std::map<std::string, std::string> fields;
  size_t i = 0;
  if (line.size() > 3 && line[0] == '<' && line[2] == '>') {
    fields["priority"] = line.substr(1, 1);
    i = 3;
  }
  while (i < line.size()) {
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) break;
    size_t end = eq + 1;
    if (end < line.size() && line[end] == '"') {
      for (++end; end < line.size() && line[end] != '"'; ++end) {
        if (line[end] == '\\') ++end;
      }
      ++end;
    } else {
      end = line.find(separator, end);
      if (end == std::string::npos) end = line.size();
    }
    std::string value;
    if (!DecodeValue(line.substr(eq + 1, end - eq - 1), value)) value = "?" + line.substr(eq + 1, end - eq - 1);
    fields[line.substr(i, eq - i)] = value;
    i = end + 1;
  }
  return fields;
}

// systemd-socket-activate --inetd on a port of 127.0.0.1, running
// durgapp --telnet --dir spool for every connection, in a fresh directory
// (or the command made for that directory).
using Command = std::function<std::vector<std::string>(const std::string& dir)>;
class Server {
 public:
  explicit Server(const std::vector<std::string>& options = {}, const Command& command = nullptr) {
    char dir[] = "/tmp/durgapp-telnet-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    std::filesystem::create_directory(Spool());
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = FreePort();
      pid_t pid = fork();
      if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dir_.c_str()) != 0) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int log = open("server.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, 0);
        dup2(log, 1);
        dup2(log, 2);
        std::vector<std::string> argv = {"systemd-socket-activate",
                                         "--inetd",
                                         "-a",
                                         "-l",
                                         "127.0.0.1:" + std::to_string(port_),
                                         "--"};
        std::vector<std::string> run = {DURGAPP_BINARY, "--telnet", "--dir", Spool()};
        if (command) run = command(dir_);
        argv.insert(argv.end(), run.begin(), run.end());
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
      }
      // Listening once the log says so.
      for (int i = 0; i < 200; ++i) {
        if (ReadFile(dir_ + "/server.log").find("Listening on") != std::string::npos) {
          pid_ = pid;
          break;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken after all
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (pid_ < 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    EXPECT_GT(pid_, 0) << ReadFile(dir_ + "/server.log");
  }
  ~Server() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool started() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string Dir() const { return dir_; }
  std::string Spool() const { return dir_ + "/spool"; }

  // The exit statuses of the sessions that ended, in order.
  std::vector<int> Statuses() {
    std::vector<int> s;
    std::string log = ReadFile(dir_ + "/server.log");
    std::regex died("died with code ([0-9]+)");
    for (auto i = std::sregex_iterator(log.begin(), log.end(), died); i != std::sregex_iterator(); ++i) {
      s.push_back(std::stoi((*i)[1]));
    }
    return s;
  }
  // Waits until n sessions have ended; their statuses.
  std::vector<int> WaitStatuses(size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (Statuses().size() < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Statuses();
  }
  // The session directories in the spool, sorted, each with its files.
  std::map<std::string, std::vector<std::string>> Sessions() {
    std::map<std::string, std::vector<std::string>> m;
    for (const auto& d : std::filesystem::directory_iterator(Spool())) {
      std::vector<std::string>& files = m[d.path().filename().string()];
      if (!d.is_directory()) continue;
      for (const auto& f : std::filesystem::directory_iterator(d.path())) files.push_back(f.path().filename().string());
      std::sort(files.begin(), files.end());
    }
    return m;
  }
  // The log lines of the sessions that ended, each as its fields.
  std::vector<std::map<std::string, std::string>> Logs() {
    std::vector<std::map<std::string, std::string>> logs;
    std::istringstream log(ReadFile(dir_ + "/server.log"));
    for (std::string line; std::getline(log, line);) {
      if (std::regex_match(line, std::regex("<[346]>.*"))) logs.push_back(LogFields(line));
    }
    return logs;
  }
  // The one application file of the one session that wrote one.
  std::string OnlyFile(const std::string& name) {
    auto sessions = Sessions();
    EXPECT_EQ(sessions.size(), 1u);
    if (sessions.empty()) return "";
    return ReadFile(Spool() + "/" + sessions.begin()->first + "/" + name);
  }

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A telnet client of the test's own: answers the server's requests as a
// BBS terminal does (its type, its window size, yes to binary, echo and
// suppress-go-ahead), keeps the data it receives, and types key scripts.
class Client {
 public:
  explicit Client(int fd, std::string type = "ANSI", int columns = 80, int rows = 25, bool speaks_telnet = true)
      : fd_(fd), type_(std::move(type)), columns_(columns), rows_(rows), telnet_(speaks_telnet) {}
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // The caller's own port, as the server sees it.
  std::string Address() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
      Pump(0);
    }
  }
  // The keys of a script as a client sends them: Enter as a bare CR (binary
  // mode), arrows as CSI sequences, 255 doubled.
  void Type(const std::string& script, const std::string& enter = "\r") {
    std::string bytes;
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] != '{') {
        bytes += script[i];
        if (script[i] == IAC) bytes += IAC;
        continue;
      }
      size_t close = script.find('}', i);
      std::string name = script.substr(i + 1, close - i - 1);
      i = close;
      if (name == "Enter")
        bytes += enter;
      else if (name == "Down")
        bytes += "\x1b[B";
      else if (name == "Up")
        bytes += "\x1b[A";
      else if (name == "Bs")
        bytes += "\x08";
      else if (name == "Esc")
        bytes += "\x1b";
      else
        ADD_FAILURE() << "no key for {" << name << "}";
    }
    Send(bytes);
  }
  // Reads what has come within ms; false once the server closed.
  bool Pump(int ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      ended_ = true;
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) TakeByte(buf[i]);
    return true;
  }
  // Waits until the text from now on holds the needle. The text is the data
  // without its control sequences (a label's letters each have a colour).
  bool WaitFor(const std::string& needle) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    for (;;) {
      size_t at = text_.find(needle, mark_);
      if (at != std::string::npos) {
        mark_ = at + needle.size();
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      if (!Pump(50) && text_.find(needle, mark_) == std::string::npos) return false;
    }
  }
  // Waits until the server closes the connection.
  bool WaitEnd() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (!ended_ && std::chrono::steady_clock::now() < until) Pump(50);
    return ended_;
  }
  const std::string& Data() const { return data_; }
  // The data without its control sequences.
  const std::string& Text() const { return text_; }
  const std::string& Commands() const { return commands_; }
  // Waits until a command comes, from the given place of Commands() on.
  bool WaitForCommand(const std::string& command, size_t from) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (commands_.find(command, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until || !Pump(50)) return false;
    }
    return true;
  }
  // What the caller's terminal answers when the server asks for its
  // attributes (DA1, the last of the capability queries); nothing when empty.
  void AnswerQueriesWith(std::string reply) { query_reply_ = std::move(reply); }
  // The caller's terminal answers the cursor position request as if the
  // probe's character moved it this many columns (0: no answer).
  void AnswerPositionAfter(int columns) { position_columns_ = columns; }
  // The caller's terminal makes itself 80x25 when asked (CSI 8;25;80 t),
  // and the client says so with NAWS.
  void ResizeOnRequest() { resize_on_request_ = true; }
  // The caller's terminal: takes every data byte and answers what it answers.
  void PlayTerminal(BbsTerminal* terminal) { terminal_ = terminal; }
  // Waits until done() holds, looking after each read; false if it never
  // did, or the server closed first and it still does not.
  bool WaitUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(WaitSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until || !Pump(50)) return done();
    }
    return true;
  }
  bool Ended() const { return ended_; }
  bool LoneIacSeen() const { return lone_iac_; }

 private:
  void Answer(std::initializer_list<char> b) {
    std::string s(b.begin(), b.end());
    if (send(fd_, s.data(), s.size(), MSG_NOSIGNAL) < 0) ended_ = true;
  }
  bool DataEndsWith(const char* tail) const {
    size_t n = std::strlen(tail);
    return data_.size() >= n && data_.compare(data_.size() - n, n, tail) == 0;
  }
  void TakeData(char c) {
    data_ += c;
    if (terminal_ != nullptr) {
      std::string reply = terminal_->Feed(std::string(1, c));
      if (!reply.empty()) send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    if (!query_reply_.empty() && DataEndsWith("\x1b[c")) {
      send(fd_, query_reply_.data(), query_reply_.size(), MSG_NOSIGNAL);
    }
    if (position_columns_ > 0 && DataEndsWith("\x1b[6n")) {
      std::string cpr = "\x1b[1;" + std::to_string(1 + position_columns_) + "R";
      send(fd_, cpr.data(), cpr.size(), MSG_NOSIGNAL);
    }
    if (resize_on_request_ && DataEndsWith("\x1b[8;25;80t")) {
      columns_ = 80;
      rows_ = 25;
      Answer({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE});
    }
    if (c == '\x1b') {
      in_csi_ = true;
    } else if (in_csi_) {
      in_csi_ = c == '[' || (c >= 0x20 && c <= 0x3F);
    } else {
      text_ += c;
    }
  }
  void TakeByte(char c) {
    switch (state_) {
      case 0:
        if (c == IAC)
          state_ = 1;
        else
          TakeData(c);
        return;
      case 1:
        commands_ += IAC;
        commands_ += c;
        if (c == IAC) {
          TakeData(c);
          commands_.resize(commands_.size() - 2);
          state_ = 0;
        } else if (c == WILL || c == WONT || c == DO || c == DONT) {
          verb_ = c;
          state_ = 2;
        } else if (c == SB) {
          sub_.clear();
          state_ = 3;
        } else {
          lone_iac_ = lone_iac_ || (static_cast<uint8_t>(c) < 240);  // IAC before a byte that is no command
          state_ = 0;
        }
        return;
      case 2:
        commands_ += c;
        state_ = 0;
        if (!telnet_) return;
        if (verb_ == DO && c == TTYPE) Answer({IAC, WILL, TTYPE});
        if (verb_ == DO && c == NAWS) {
          Answer({IAC, WILL, NAWS});
          Answer({IAC, SB, NAWS, static_cast<char>(columns_ >> 8), static_cast<char>(columns_ & 255),
                  static_cast<char>(rows_ >> 8), static_cast<char>(rows_ & 255), IAC, SE});
        }
        if (verb_ == DO && c == 0) Answer({IAC, WILL, 0});
        if (verb_ == WILL && (c == 0 || c == 1 || c == 3)) Answer({IAC, DO, c});
        return;
      case 3:
        if (c == IAC)
          state_ = 4;
        else
          sub_ += c;
        return;
      case 4:
        state_ = c == IAC ? 3 : 0;
        if (c == IAC) sub_ += c;
        if (c == SE && telnet_ && sub_ == std::string{TTYPE, 1}) {
          std::string is = {IAC, SB, TTYPE, 0};
          is += type_;
          is += IAC;
          is += SE;
          send(fd_, is.data(), is.size(), MSG_NOSIGNAL);
        }
        return;
    }
  }

  int fd_;
  std::string type_;
  int columns_, rows_;
  bool telnet_;
  int state_ = 0;
  char verb_ = 0;
  std::string sub_, data_, text_, commands_, query_reply_;
  bool in_csi_ = false;
  int position_columns_ = 0;
  bool resize_on_request_ = false;
  size_t mark_ = 0;
  bool ended_ = false;
  bool lone_iac_ = false;
  BbsTerminal* terminal_ = nullptr;
};

std::string CourierFile() { return example::Header + example::CourierSection; }

// Through one client: past the intro, the example main form, Courier chosen.
void ReachCourierForm(Client& c, const std::string& enter = "\r") {
  ASSERT_TRUE(c.WaitFor("durgmoor"));  // the intro logo
  c.Type("x");
  ASSERT_TRUE(c.WaitFor("Real Name"));
  c.Type(example::MainFormKeys + "{Down}{Down}{Down} ", enter);
  ASSERT_TRUE(c.WaitFor("Modem"));  // the Courier form
}

// A whole Courier application through one client, to the end of the session.
void TypeCourierRun(Client& c, const std::string& enter = "\r") {
  ASSERT_NO_FATAL_FAILURE(ReachCourierForm(c, enter));
  c.Type(example::CourierKeys, enter);
  ASSERT_TRUE(c.WaitEnd());
}

TEST(TelnetEndToEnd, ACourierRunFromATelnetClientWritesItsFileInASessionDirectory) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_TRUE(c.connected());
  ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c));
  ASSERT_EQ(server.WaitStatuses(1), std::vector<int>{0}) << ReadFile(server.Dir() + "/server.log");

  // The opening: echo and suppress-go-ahead offered, binary both ways, the
  // size and the type asked for; and never a 255 that is not a command.
  for (std::string want : {std::string{IAC, WILL, 1}, std::string{IAC, WILL, 3}, std::string{IAC, WILL, 0},
                           std::string{IAC, DO, 0}, std::string{IAC, DO, NAWS}, std::string{IAC, DO, TTYPE}}) {
    EXPECT_NE(c.Commands().find(want), std::string::npos);
  }
  EXPECT_FALSE(c.LoneIacSeen());
  // Autowrap off for the session (a BBS terminal would scroll at the
  // bottom-right cell), on again at the end.
  EXPECT_LT(c.Data().find("\x1b[?7l"), c.Data().find("durgmoor"));
  EXPECT_NE(c.Data().rfind("\x1b[?7h"), std::string::npos);
  EXPECT_GT(c.Data().rfind("\x1b[?7h"), c.Data().rfind("\x1b[?7l"));
  // ANSI is a BBS terminal: the screen comes as CP437 (full blocks as 219).
  EXPECT_NE(c.Data().find('\xDB'), std::string::npos);
  EXPECT_EQ(c.Data().find("\xE2\x96\x88"), std::string::npos);

  auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.begin()->second, (std::vector<std::string>{"durgcour.app", "session.txt"}));
  EXPECT_TRUE(std::regex_match(sessions.begin()->first, std::regex("[0-9]{8}-[0-9]{6}-[0-9]+")))
      << sessions.begin()->first;
  // The spool's group may read it (as the umask allows), others never.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat((server.Spool() + "/" + sessions.begin()->first).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u & ~mask);
  std::string file = server.OnlyFile("durgcour.app");
  ASSERT_GE(file.size(), CourierFile().size());
  EXPECT_EQ(file.substr(0, CourierFile().size()), CourierFile());
  EXPECT_TRUE(std::regex_match(file.substr(CourierFile().size()), std::regex(Stamp))) << file;
}

TEST(TelnetEndToEnd, EnterAsCrNulOrCrLfTooAndTheCharacterSetFromTheTerminalType) {
  struct {
    const char* type;
    std::string enter;
    bool cp437;
  } cases[] = {{"XTERM", "\r\n", false}, {"syncterm", std::string("\r\0", 2), true}};
  for (const auto& k : cases) {
    Server server;
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()), k.type);
    ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c, k.enter));
    ASSERT_EQ(server.WaitStatuses(1), std::vector<int>{0}) << k.type;
    EXPECT_EQ(server.OnlyFile("durgcour.app").substr(0, CourierFile().size()), CourierFile()) << k.type;
    EXPECT_EQ(c.Data().find("\xE2\x96\x88") == std::string::npos, k.cp437) << k.type;
  }
}

TEST(TelnetEndToEnd, AClientThatSpeaksNoTelnetGetsCp437At80x25AndTheForcedCharsetWins) {
  {
    Server server;
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()), "", 80, 25, false);
    ASSERT_TRUE(c.WaitFor("durgmoor"));
    EXPECT_NE(c.Data().find('\xDB'), std::string::npos);
    EXPECT_EQ(c.Data().find("larger"), std::string::npos);  // no size notice: 80x25 taken
    c.Close();
    EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
  }
  {
    Server server({"--charset=utf8"});
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()), "ANSI");
    ASSERT_TRUE(c.WaitFor("\xE2\x96\x88"));
    c.Close();
    EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
  }
}

// The caller's character set from the probe's answer, whatever the
// terminal type says (or when it says none); --charset still forces it.
TEST(TelnetEndToEnd, TheCallersTerminalSaysItsCharacterSet) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* type;
    int moved;  // columns the probe's character moved the cursor (0: no answer)
    bool cp437;
  };
  const Case cases[] = {
      {"UTF-8, no terminal type", {}, "", 1, false},
      {"UTF-8, a type the table does not know", {}, "NEWTERM", 1, false},
      {"CP437 behind an xterm type", {}, "xterm", 2, true},
      {"no answer: the type decides", {}, "xterm", 0, false},
      {"forced", {"--charset=cp437"}, "", 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Server server(k.options);
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()), k.type);
    c.AnswerQueriesWith("\x1b[?1;2c");
    c.AnswerPositionAfter(k.moved);
    ASSERT_TRUE(c.WaitFor("durgmoor"));
    // The intro's full block: three bytes in UTF-8, one in CP437.
    EXPECT_EQ(c.Data().find("\xE2\x96\x88") == std::string::npos, k.cp437);
    EXPECT_EQ(c.Data().find('\xDB') != std::string::npos, k.cp437);
    c.Close();
    EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
  }
}

// A caller's window of 80x24 is asked to grow: a terminal that does so
// never sees the size notice and gets its own size back at the end.
TEST(TelnetEndToEnd, An80x24WindowIsAskedToGrowAndGivenItsSizeBack) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()), "xterm", 80, 24);
  c.ResizeOnRequest();
  ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c));
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{0});
  EXPECT_EQ(c.Text().find("80x24"), std::string::npos) << "no size notice";
  EXPECT_NE(c.Data().find("\x1b[8;25;80t"), std::string::npos);
  EXPECT_NE(c.Data().rfind("\x1b[8;24;80t"), std::string::npos) << "its size given back";
}

// The caller's terminal answers the capability query through the client;
// TERM and COLORTERM of the server play no part. A BBS terminal that can set
// its palette gets the palette method (and its palette back at the end), a
// terminal known to take 24-bit colour gets that, one that answers nothing
// the 16 colours every BBS terminal has.
TEST(TelnetEndToEnd, TheCallersTerminalAnswersChooseTheColourMethod) {
  struct {
    const char* what;
    const char* type;
    std::string reply;
    bool palette, truecolor;
  } cases[] = {
      {"a BBS terminal", "syncterm", "\x1b[=67;84;101;114;109;1;324c", true, false},
      {"xterm behind the client", "XTERM", "\x1bP>|XTerm(390)\x1b\\\x1b[?64;1;2c", false, true},
      {"a terminal that answers nothing", "ANSI", "", false, false},
  };
  for (const auto& k : cases) {
    Server server;
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()), k.type);
    c.AnswerQueriesWith(k.reply);
    ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c));
    ASSERT_EQ(server.WaitStatuses(1), std::vector<int>{0}) << k.what;
    ASSERT_TRUE(c.WaitEnd()) << k.what;
    const std::string& d = c.Data();
    EXPECT_EQ(d.find(";rgb:") != std::string::npos, k.palette) << k.what << ": palette entries set";
    EXPECT_EQ(d.find("\x1b]104") != std::string::npos, k.palette) << k.what << ": palette given back";
    EXPECT_EQ(d.find("38;2;") != std::string::npos, k.truecolor) << k.what << ": 24-bit colours";
    EXPECT_EQ(d.find("38;5;"), std::string::npos) << k.what;
  }
}

// The first cell where the BBS terminal does not show the screen, glyph and
// colour as the colour table has them, or "" (and how many rows differ).
std::string BbsDifference(const BbsTerminal& t, const VirtualScreen& s) {
  std::string first;
  int rows = 0;
  for (int r = 0; r < ScreenRows; ++r) {
    bool differs = false;
    for (int c = 0; c < ScreenColumns && !differs; ++c) {
      const Cell& want = s.cells[r][c];
      const BbsTerminal::Cell& have = t.At(r, c);
      bool blank = want.ch == 0 || want.ch == 32 || want.ch == 255;
      const char* what = nullptr;
      // Of the glyphs only those whose bytes are its controls come as look-alikes.
      bool control = want.ch == 7 || want.ch == 8 || want.ch == 9 || want.ch == 10 || want.ch == 13 || want.ch == 27;
      if (!control && have.ch != (blank ? 32 : want.ch)) what = "glyph";
      else if (t.Background(r, c) != Rgb(s, (want.attr >> 4) & 7)) what = "background";
      else if (!blank && t.Foreground(r, c) != Rgb(s, want.attr & 15)) what = "foreground";
      else if (!blank && have.blink != ((want.attr >> 7) != 0)) what = "blink";
      if (what == nullptr) continue;
      differs = true;
      if (first.empty()) {
        char where[128];
        std::snprintf(where, sizeof where, "row %d column %d (ch %d attr %02X): %s (shows ch %d, %06X on %06X)", r + 1,
                      c + 1, want.ch, want.attr, what, have.ch, t.Foreground(r, c), t.Background(r, c));
        first = where;
      }
    }
    rows += differs;
  }
  return first.empty() ? "" : first + "; " + std::to_string(rows) + " rows differ";
}

// The BBS terminal callers use, played by its model behind the test's client
// (support/bbsterminal.h): every screenshot's screen (the intro after its
// fade, the main form, each role form, the closing logo) as the terminal
// shows it, cell by cell in glyph and colour. Once with the terminal's
// answers (DA1 and status reports: the palette method) and once from an
// older ANSI-BBS terminal that answers nothing (the 16 colours). All the
// sessions run at once.
TEST(TelnetBbsTerminal, ShowsEveryScreenCellByCellWithAndWithoutItsAnswers) {
  ShotList list = ReadShotList();
  ASSERT_FALSE(list.shots.empty());
  struct Session {
    Shot shot;
    bool answers;
    VirtualScreen want;
    std::string difference, data;
    std::set<int> sgr_seen, unlisted_sgr;
    int scrolled = 0, entries_set = 0;
  };
  std::vector<Session> sessions;
  for (bool answers : {true, false}) {
    for (const Shot& shot : list.shots) {
      // The screen when the script has run out, or the last one when the
      // run ends by itself before (the closing logo).
      VirtualScreen final_screen;
      int status = -1;
      // A served caller's main form tells that the application stays on the board.
      VirtualScreen waiting = HeadlessScreen(shot.script, &final_screen, &status, ServedMainFieldTable);
      sessions.push_back({shot, answers, status == 0 ? final_screen : waiting, "", "", {}, {}, 0, 0});
    }
  }
  Server server;
  ASSERT_TRUE(server.started());
  std::vector<std::thread> threads;
  for (Session& k : sessions) {
    threads.emplace_back([&k, &server] {
      BbsTerminal terminal(k.answers);
      Client c(Connect(server.port()), k.answers ? "syncterm" : "ANSI");
      c.PlayTerminal(&terminal);
      if (!c.WaitFor("durgmoor")) {
        k.difference = "no intro";
        return;
      }
      c.Type(k.shot.script);
      auto same = [&] { return BbsDifference(terminal, k.want).empty(); };
      // Once it shows the screen, it stays (what comes after changes nothing).
      if (c.WaitUntil(same) && !c.Ended()) c.Pump(300);
      k.difference = BbsDifference(terminal, k.want);
      k.data = c.Data();
      k.sgr_seen = terminal.sgr_seen;
      k.unlisted_sgr = terminal.unlisted_sgr;
      k.scrolled = terminal.scrolled;
      k.entries_set = terminal.entries_set;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Session& k : sessions) {
    SCOPED_TRACE(k.shot.name + (k.answers ? ", with the terminal's answers" : ", without answers"));
    EXPECT_EQ(k.difference, "");
    EXPECT_EQ(k.unlisted_sgr, std::set<int>{}) << "every SGR parameter is in the terminal's table";
    for (int p : k.sgr_seen) EXPECT_FALSE(p == 22 || p == 25 || (p >= 90 && p <= 107)) << "SGR " << p;
    EXPECT_EQ(k.scrolled, 0);
    EXPECT_EQ(k.entries_set > 0, k.answers) << "the palette method where it answers, the 16 colours where not";
    if (k.shot.name == "main") {
      // The role list's arrows and the help line's corner, as their own bytes.
      for (char b : {'\x18', '\x19', '\xC0'}) EXPECT_NE(k.data.find(b), std::string::npos) << Printable({&b, 1});
    }
  }
}

TEST(TelnetEndToEnd, AWindowTooSmallShowsTheNoticeUntilItGrows) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()), "ANSI", 80, 24);
  ASSERT_TRUE(c.WaitFor("80x24"));
  c.Type("abc");  // not taken while the notice is up
  c.Send({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE});
  ASSERT_TRUE(c.WaitFor("durgmoor"));
  c.Close();
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
}

TEST(TelnetEndToEnd, AHangUpMidFormEndsWith255AndKeepsTheCompleteSections) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_NO_FATAL_FAILURE(ReachCourierForm(c));
  c.Type("14.4k{Enter}55");
  c.Pump(200);
  c.Close();
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
  EXPECT_EQ(server.OnlyFile("durgcour.app"), example::Header);
}

// The server stops (systemctl stop sends SIGTERM to every session).
TEST(TelnetEndToEnd, SigtermMidFormEndsWith255AndKeepsTheCompleteSections) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_NO_FATAL_FAILURE(ReachCourierForm(c));
  std::smatch m;
  std::string log = ReadFile(server.Dir() + "/server.log");
  ASSERT_TRUE(std::regex_search(log, m, std::regex("as PID ([0-9]+)"))) << log;
  ASSERT_EQ(kill(std::stoi(m[1]), SIGTERM), 0);
  ASSERT_TRUE(c.WaitEnd());
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
  EXPECT_EQ(server.OnlyFile("durgcour.app"), example::Header);
  // The caller did not end it: told why, not shown "^C" (the renderer moves
  // over blanks the screen has already, so the words are looked for).
  EXPECT_NE(c.Text().rfind("stopped:"), std::string::npos) << c.Text();
  EXPECT_NE(c.Text().rfind("closed."), std::string::npos) << c.Text();
  EXPECT_EQ(c.Text().rfind("^C"), std::string::npos);
}

// A caller who sends the whole application in one write and then shuts its
// sending side, still reading: every key that arrived is taken, the file is
// whole and the run ends as usual (before: status 255 after 0.1 s and no
// file, the end of input counted before the keys).
TEST(TelnetEndToEnd, AHalfCloseAfterAWholeApplicationCompletesIt) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_TRUE(c.WaitFor("durgmoor"));
  c.Type("x" + example::MainFormKeys + "{Down}{Down}{Down} " + example::CourierKeys);
  ASSERT_EQ(shutdown(c.Fd(), SHUT_WR), 0);
  ASSERT_TRUE(c.WaitEnd());
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{0});
  std::string file = server.OnlyFile("durgcour.app");
  ASSERT_EQ(file.substr(0, CourierFile().size()), CourierFile());
  EXPECT_TRUE(std::regex_match(file.substr(CourierFile().size()), std::regex(Stamp))) << file;
}

TEST(TelnetEndToEnd, AnIdleCallerIsLetGoAfterTheIdleTime) {
  Server server({"--idle-timeout", "2"});
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_TRUE(c.WaitFor("durgmoor"));
  c.Type("x");
  ASSERT_TRUE(c.WaitFor("Real Name"));
  c.Type("Pat");
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.WaitEnd());  // the server closes the connection
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 1.5);
  EXPECT_NE(c.Text().rfind("seconds:"), std::string::npos) << c.Text();
  EXPECT_NE(c.Text().rfind("closed."), std::string::npos) << c.Text();
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
  EXPECT_TRUE(server.Sessions().empty());  // on the main form: no file, and no directory left
}

TEST(TelnetEndToEnd, FiftyCallersAtOnceEachWriteTheirOwnFile) {
  constexpr int Callers = 50;
  Server server;
  ASSERT_TRUE(server.started());
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int i = 0; i < Callers; ++i) {
    threads.emplace_back([&, i] {
      Client c(Connect(server.port()));
      if (!c.connected() || !c.WaitFor("durgmoor")) return;
      c.Type("x");
      if (!c.WaitFor("Real Name")) return;
      c.Type("Caller " + std::to_string(i) + "{Enter}alias" + std::to_string(i) +
             "{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down} ");
      if (!c.WaitFor("Modem")) return;
      // The Courier form's nine fields, the first one the caller's own.
      c.Type("s" + std::to_string(i) + "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}");
      if (c.WaitEnd()) ++done;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(done.load(), Callers);
  std::vector<int> statuses = server.WaitStatuses(Callers);
  EXPECT_EQ(statuses, std::vector<int>(Callers, 0));

  // Fifty directories, one file each, each holding its own caller's answers
  // and complete to the stamp.
  auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), static_cast<size_t>(Callers));
  std::vector<bool> seen(Callers, false);
  for (const auto& [name, files] : sessions) {
    ASSERT_EQ(files, (std::vector<std::string>{"durgcour.app", "session.txt"})) << name;
    std::string file = ReadFile(server.Spool() + "/" + name + "/durgcour.app");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(file, m, std::regex("^Applicants real name : Caller ([0-9]+)\r\n"))) << file;
    int i = std::stoi(m[1]);
    ASSERT_LT(i, Callers);
    EXPECT_FALSE(seen[i]) << "two files of caller " << i;
    seen[i] = true;
    std::string n = std::to_string(i);
    EXPECT_NE(file.find("Applicants alias : alias" + n + "\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Modem speed : s" + n + "\r\n"), std::string::npos) << file;
    EXPECT_TRUE(std::regex_search(file, std::regex(Stamp + "$"))) << file;
  }
}

TEST(TelnetEndToEnd, SixtyFourKilobytesOfRandomBytesThenAHangUp) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_TRUE(c.WaitFor("durgmoor"));
  std::mt19937 random(20261222);
  std::string bytes;
  while (bytes.size() < 64 * 1024) {
    uint32_t r = random();
    // IAC and ESC come often, in and out of commands; Ctrl-C (and IAC IP)
    // never, so the bytes are read to their end.
    char b = static_cast<char>(r % 4 == 0 ? IAC : r % 4 == 1 ? '\x1b' : static_cast<char>(r >> 8));
    if (b == '\x03' || (b == '\xF4' && !bytes.empty() && bytes.back() == IAC)) continue;
    bytes += b;
  }
  c.Send(bytes);
  c.Pump(500);
  c.Close();
  std::vector<int> statuses = server.WaitStatuses(1);
  ASSERT_EQ(statuses.size(), 1u);
  // The bytes may well have filled in a whole application (then 0).
  EXPECT_TRUE(statuses[0] == 255 || statuses[0] == 0) << statuses[0];
  // Nothing outside the spool's session directory.
  std::vector<std::string> top;
  for (const auto& e : std::filesystem::directory_iterator(server.Dir())) top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"server.log", "spool"}));
  // A session directory only if the bytes wrote an application file.
  auto sessions = server.Sessions();
  ASSERT_LE(sessions.size(), 1u);
  for (const auto& [name, files] : sessions) {
    for (const std::string& f : files)
      EXPECT_TRUE(std::regex_match(f, std::regex("durg[a-z]+\\.app|session\\.txt"))) << f;
  }
}

// A client that turns TERMINAL-TYPE on and off a thousand times once the
// session runs: the answers come to no more bytes than the turns (each
// brought back DO, the type asked for again, and DONT: twice its bytes),
// and the session goes on.
TEST(TelnetEndToEnd, ATerminalTypeTurnedOnAndOffIsNotAnsweredWithMoreBytes) {
  Server server;
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  ASSERT_TRUE(c.WaitFor("durgmoor"));
  size_t before = c.Commands().size();
  std::string turns;
  for (int i = 0; i < 1000; ++i) turns += {IAC, WILL, TTYPE, IAC, WONT, TTYPE};
  c.Send(turns);
  // An option nobody knows, asked for last: its refusal comes after every
  // answer to the turns.
  c.Send({IAC, DO, 6});
  ASSERT_TRUE(c.WaitForCommand({IAC, WONT, 6}, before));
  std::string answers = c.Commands().substr(before);
  answers.resize(answers.find({IAC, WONT, 6}));
  // Commands() keeps no bytes of a subnegotiation: IAC SB is the type asked for.
  int bytes = 3 * (Count(answers, {IAC, DO, TTYPE}) + Count(answers, {IAC, DONT, TTYPE})) + 6 * Count(answers, {IAC, SB});
  EXPECT_LE(bytes, static_cast<int>(turns.size()));
  c.Type("x");
  EXPECT_TRUE(c.WaitFor("Real Name"));
  c.Close();
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
}

// A real telnet client in a tmux pane: the pane runs the client instead of
// durgapp (given the port), and durgapp's status comes from the server.
void RealClientRun(const std::function<std::string(int port)>& client_command) {
  Server server;
  ASSERT_TRUE(server.started());
  Pane pane("exec " + client_command(server.port()));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  // The main form's panel: the application stays on the board.
  EXPECT_TRUE(pane.WaitText("Your finished application is kept")) << pane.Text();
  EXPECT_TRUE(pane.WaitText("on " + std::string(BoardName))) << pane.Text();
  TypeScript(pane, example::MainFormKeys);
  pane.Keys({"Down", "Down", "Down", "Space"});
  ASSERT_TRUE(pane.WaitText("Modem")) << pane.Text();
  TypeScript(pane, example::CourierKeys);
  ASSERT_EQ(server.WaitStatuses(1), std::vector<int>{0}) << pane.Text();
  std::string file = server.OnlyFile("durgcour.app");
  ASSERT_GE(file.size(), CourierFile().size()) << file;
  EXPECT_EQ(file.substr(0, CourierFile().size()), CourierFile());
  EXPECT_TRUE(std::regex_match(file.substr(CourierFile().size()), std::regex(Stamp))) << file;
  // The closing logo, as a local run leaves it (above the line where the
  // client says the connection closed).
  VirtualScreen final_screen;
  HeadlessScreen("x" + example::MainFormKeys + "{Down}{Down}{Down} " + example::CourierKeys, &final_screen);
  std::string diff;
  pane.WaitUntil([&] {
    diff = Compare(pane.Screen(), final_screen, 1, 19);
    return diff.empty();
  });
  EXPECT_EQ(diff, "") << pane.Text();
  ASSERT_EQ(server.Logs().size(), 1u);
  EXPECT_EQ(server.Logs()[0]["outcome"], "completed");
}

bool Installed(const char* program) {
  return RunProgram({"sh", "-c", std::string("command -v ") + program}).status == 0;
}

TEST(TelnetRealClients, DebianTelnetCompletesARun) {
  SKIP_WITHOUT_TMUX();
  if (!Installed("telnet")) GTEST_SKIP() << "telnet is not installed (Debian: telnet)";
  RealClientRun([](int port) { return "telnet 127.0.0.1 " + std::to_string(port); });
}

TEST(TelnetRealClients, PlinkCompletesARun) {
  SKIP_WITHOUT_TMUX();
  if (!Installed("plink")) GTEST_SKIP() << "plink is not installed (Debian: putty-tools)";
  RealClientRun([](int port) { return "plink -telnet -P " + std::to_string(port) + " 127.0.0.1"; });
}

// A board's side of a door: it accepted the caller's connection itself,
// writes the drop file with the descriptor and starts the door with it
// inherited.
class Board {
 public:
  Board() {
    char dir[] = "/tmp/durgapp-door-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    std::filesystem::create_directory(dir_ + "/spool");
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    caller_ = Connect(ntohs(a.sin_port));
    node_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  ~Board() {
    if (node_ >= 0) close(node_);
    if (door_ > 0) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Starts the door with the connection (or the given descriptor; none for
  // -1) on descriptor 7 and this drop file.
  void StartDoor(const std::string& drop_file, const std::vector<std::string>& options = {}, int handle = -2) {
    std::ofstream(dir_ + "/door32.sys", std::ios::binary) << drop_file;
    std::vector<std::string> argv = {DURGAPP_BINARY, "--door32", dir_ + "/door32.sys", "--dir", dir_ + "/spool"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    door_ = fork();
    if (door_ == 0) {
      int in = open("/dev/null", O_RDONLY);
      int err = open((dir_ + "/door.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(err, 1);
      dup2(err, 2);
      if (handle != -1) dup2(handle == -2 ? node_ : handle, 7);  // without close-on-exec: inherited
      execv(args[0], args.data());
      _exit(127);
    }
  }
  std::string Dir() { return dir_; }
  int WaitDoor() {
    int status = 0;
    for (int i = 0; i < WaitSeconds * 20; ++i) {
      if (waitpid(door_, &status, WNOHANG) == door_) {
        door_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1000;
  }
  std::string Err() { return ReadFile(dir_ + "/door.err"); }
  std::string Spool() { return dir_ + "/spool"; }
  int caller() { return caller_; }
  int node() { return node_; }
  pid_t door() { return door_; }

 private:
  std::string dir_;
  int caller_ = -1;
  int node_ = -1;
  pid_t door_ = -1;
};

TEST(Door32EndToEnd, ATelnetDoorRunsOnTheInheritedConnectionAndGivesItBackOpen) {
  Board board;
  board.StartDoor("2\n7\n38400\nSomeBoard 1.0\n12\nPat Sample\nNightjar\n20\n59\n1\n3\n");
  Client c(board.caller());
  ASSERT_TRUE(c.WaitFor("durgmoor")) << board.Err();
  c.Type(example::AnnKeys);
  EXPECT_EQ(board.WaitDoor(), 0) << board.Err();
  // Standard error holds the log line and nothing else.
  EXPECT_TRUE(std::regex_match(board.Err(), std::regex("<6>[^\n]* outcome=completed [^\n]*\n"))) << board.Err();
  // The drop file's names did not fill in the form: Ann's file as she typed it.
  std::vector<std::string> dirs;
  for (const auto& d : std::filesystem::directory_iterator(board.Spool())) dirs.push_back(d.path().string());
  ASSERT_EQ(dirs.size(), 1u);
  std::string file = ReadFile(dirs[0] + "/" + example::AnnFile);
  EXPECT_EQ(file.substr(0, example::AnnHeader.size()), example::AnnHeader);
  // The connection is the board's again, open both ways.
  ASSERT_TRUE(c.Pump(200));
  ASSERT_EQ(write(board.node(), "back at the board", 17), 17);
  ASSERT_TRUE(c.WaitFor("back at the board"));
  ASSERT_EQ(send(board.caller(), "k", 1, MSG_NOSIGNAL), 1);
  char k = 0;
  pollfd p{board.node(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_EQ(read(board.node(), &k, 1), 1);
  EXPECT_EQ(k, 'k');
}

// A caller who reaches the main form and then never reads again, on a
// connection with small buffers: its redraws fill them and the door's
// writes take nothing. A write that takes nothing for the idle time ends the session,
// and so does SIGTERM, within about a second; before, the program blocked
// in write for ever and only SIGKILL ended it.
TEST(Door32EndToEnd, ACallerWhoStopsReadingIsLetGo) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool sigterm;
  };
  const Case cases[] = {
      {"the idle time runs out", {"--idle-timeout", "2"}, false},
      {"the service stops", {"--idle-timeout", "0"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Board board;
    int small = 4096;
    setsockopt(board.node(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(board.caller(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    board.StartDoor("2\n7\n38400\nSomeBoard 1.0\n12\nPat Sample\nNightjar\n20\n59\n1\n3\n", k.options);
    Client c(board.caller(), "xterm");  // 24-bit colour: every redraw is large
    ASSERT_TRUE(c.WaitFor("durgmoor")) << board.Err();
    c.Type("x");
    ASSERT_TRUE(c.WaitFor("Real Name")) << board.Err();
    // From here on nothing is read. A window size that changes back and
    // forth redraws the whole screen each time: the door's writes soon take
    // nothing, and then it stops reading too.
    std::string sizes;
    for (int i = 0; i < 4000; ++i) {
      for (int rows : {24, 25}) sizes += {IAC, SB, NAWS, 0, 80, 0, static_cast<char>(rows), IAC, SE};
    }
    for (size_t done = 0; done < sizes.size();) {
      ssize_t n = send(board.caller(), sizes.data() + done, sizes.size() - done, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << board.Err();
      done += static_cast<size_t>(n);
    }
    int queued = -1;
    for (int i = 0; i < 100; ++i) {  // until the output stops coming
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      int now = 0;
      ioctl(board.caller(), FIONREAD, &now);
      if (now > 0 && now == queued) break;
      queued = now;
    }
    if (k.sigterm) {
      ASSERT_EQ(kill(board.door(), SIGTERM), 0);
    }
    EXPECT_EQ(board.WaitDoor(), 255) << board.Err();
  }
}

TEST(Door32EndToEnd, DropFilesItCannotUseEndWithOneLineAndStatusOne) {
  struct {
    const char* what;
    std::string drop_file;
    const char* says;
  } cases[] = {
      {"serial", "1\n7\n38400\n", "comm type 1"},
      {"malformed", "telnet\n7\n", "DOOR32.SYS"},
      {"a handle that is not open", "2\n99\n", "descriptor 99"},
      {"local, without a terminal", "0\n0\n", "must be a terminal"},
  };
  for (const auto& k : cases) {
    Board board;
    board.StartDoor(k.drop_file);
    EXPECT_EQ(board.WaitDoor(), 1) << k.what;
    std::string err = board.Err();
    EXPECT_NE(err.find(k.says), std::string::npos) << k.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << k.what << ": " << err;
    // What cannot start says so before it makes a session directory.
    EXPECT_TRUE(std::filesystem::is_empty(board.Spool())) << k.what;
  }
}

}  // namespace

// The board's side of every session: the log line each session ends with,
// the session record beside the application file, no directory left by a
// session that wrote nothing, the spool listed, a finished application
// handed on, the drop file's names and time, and a caller told when the
// session cannot start.
namespace {

// A session record's fields.
std::map<std::string, std::string> RecordOf(const std::string& path) { return LogFields(ReadFile(path), '\n'); }

// The program, copied where an unprivileged user can run it, in a
// directory opened to everyone; and the command that runs it as nobody
// when the tests run as root (a read-only directory stops nobody else).
std::vector<std::string> AsNobody(const std::string& dir, std::vector<std::string> command) {
  std::filesystem::copy_file(DURGAPP_BINARY, dir + "/durgapp", std::filesystem::copy_options::overwrite_existing);
  chmod((dir + "/durgapp").c_str(), 0755);
  chmod(dir.c_str(), 0755);
  command.insert(command.begin(), dir + "/durgapp");
  if (getuid() == 0) {
    command.insert(command.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  }
  return command;
}

const std::string CannotStart = "The application cannot start now. Please tell the sysop.\r\n";

// A caller's whole session ended each way a session ends, through a real
// connection: the status, the log line's fields, the session directory
// kept with its record when an application file was written, gone when not.
TEST(BoardEndToEnd, EachOutcomeIsLoggedAndRecorded) {
  struct Case {
    const char* outcome;
    std::vector<std::string> options;
    Command command;
    std::function<void(Client&, Server&)> act;
    int status;
    const char* file;  // the application file left, "" for none (and no directory)
  };
  auto to_main_form = [](Client& c) {
    ASSERT_TRUE(c.WaitFor("durgmoor"));
    c.Type("x");
    ASSERT_TRUE(c.WaitFor("Real Name"));
  };
  auto session_pid = [](Server& s) {
    std::smatch m;
    std::string log = ReadFile(s.Dir() + "/server.log");
    return std::regex_search(log, m, std::regex("as PID ([0-9]+)")) ? std::stoi(m[1]) : -1;
  };
  const Case cases[] = {
      {"completed", {}, nullptr, [](Client& c, Server&) { TypeCourierRun(c); }, 0, "durgcour.app"},
      {"left", {}, nullptr, [&](Client& c, Server&) { to_main_form(c); c.Type("Pat{Esc}"); }, 0, ""},
      {"hung-up", {}, nullptr,
       [](Client& c, Server&) {
         ReachCourierForm(c);
         c.Type("14.4k{Enter}");
         c.Pump(200);
         c.Close();
       },
       255, "durgcour.app"},
      {"idle", {"--idle-timeout", "1"}, nullptr, [&](Client& c, Server&) { to_main_form(c); }, 255, ""},
      {"time-up", {"--max-session", "2"}, nullptr,
       [&](Client& c, Server&) {
         to_main_form(c);
         for (int i = 0; i < 100 && c.Pump(100); ++i) c.Type("x");  // never idle
       },
       255, ""},
      {"interrupted", {}, nullptr,
       [](Client& c, Server&) {
         ReachCourierForm(c);
         c.Send("\x03");
       },
       255, "durgcour.app"},
      {"stopped", {}, nullptr,
       [&](Client& c, Server& s) {
         to_main_form(c);
         kill(session_pid(s), SIGTERM);
       },
       255, ""},
      {"error=5", {}, [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/ro");
         chmod((dir + "/ro").c_str(), 0555);
         std::vector<std::string> run = AsNobody(dir, {"--telnet"});
         run.insert(run.begin(), {"sh", "-c", "cd ro && exec \"$@\"", "sh"});
         return run;
       },
       [&](Client& c, Server&) {
         to_main_form(c);
         c.Type(example::MainFormKeys + "{Down}{Down}{Down} ");  // Courier chosen: the file cannot be made
       },
       5, ""},
      {"not-started", {}, [](const std::string& dir) {
         return std::vector<std::string>{DURGAPP_BINARY, "--telnet", "--dir", dir + "/missing"};
       },
       [](Client& c, Server&) { EXPECT_TRUE(c.WaitFor(CannotStart)) << c.Data(); }, 1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.outcome);
    Server server(k.options, k.command);
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()));
    std::string peer = c.Address();
    k.act(c, server);
    if (c.connected()) c.WaitEnd();
    ASSERT_EQ(server.WaitStatuses(1), std::vector<int>{k.status}) << ReadFile(server.Dir() + "/server.log");
    auto logs = server.Logs();
    ASSERT_EQ(logs.size(), 1u) << ReadFile(server.Dir() + "/server.log");
    auto& log = logs[0];
    EXPECT_EQ(log["outcome"], k.outcome);
    EXPECT_EQ(log["peer"], peer);
    EXPECT_EQ(log["mode"], "telnet");
    EXPECT_TRUE(std::regex_match(log["seconds"], std::regex("[0-9]+\\.[0-9]"))) << log["seconds"];
    if (log["outcome"] == "time-up") {
      EXPECT_GE(std::stod(log["seconds"]), 2.0);  // by the limit, not before
    }
    EXPECT_TRUE(std::regex_match(log["started"], std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z")))
        << log["started"];
    std::string priority = k.status == 1 || k.status == 5 ? "3" : "6";
    EXPECT_EQ(log["priority"], priority);
    auto sessions = server.Sessions();
    if (k.status == 1) {
      EXPECT_NE(log["reason"].find("missing"), std::string::npos) << log["reason"];
      EXPECT_EQ(c.Data(), CannotStart);  // and nothing else
      continue;
    }
    EXPECT_EQ(log["term"], "ANSI");
    EXPECT_EQ(log["charset"], "cp437");
    EXPECT_EQ(log["color"], "16");  // the client answers no query
    if (k.status == 5) {
      EXPECT_EQ(log["session"], "");  // no --dir
      continue;
    }
    if (*k.file == '\0') {
      EXPECT_TRUE(sessions.empty());
      EXPECT_EQ(log["file"], "");
      continue;
    }
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.begin()->first, log["session"]);
    EXPECT_EQ(sessions.begin()->second, (std::vector<std::string>{k.file, "session.txt"}));
    EXPECT_EQ(log["file"], k.file);
    EXPECT_EQ(log["role"], "Courier");
    // The record says what the log line says.
    auto record = RecordOf(server.Spool() + "/" + log["session"] + "/session.txt");
    log.erase("priority");
    EXPECT_EQ(record, log);
  }
}

TEST(BoardEndToEnd, ConnectAndCloseLeavesNoDirectoryButALogLine) {
  Server server;
  ASSERT_TRUE(server.started());
  for (int i = 0; i < 20; ++i) {
    Client c(Connect(server.port()));
    ASSERT_TRUE(c.connected());
    c.Close();
    server.WaitStatuses(static_cast<size_t>(i + 1));
  }
  EXPECT_EQ(server.WaitStatuses(20), std::vector<int>(20, 255));
  EXPECT_TRUE(server.Sessions().empty());
  auto logs = server.Logs();
  ASSERT_EQ(logs.size(), 20u);
  for (auto& log : logs) EXPECT_EQ(log["outcome"], "hung-up");
}

// Under xinetd standard error is the connection too: the log line goes to
// the system log, never to the caller.
TEST(BoardEndToEnd, NoLogLineReachesTheCallerWhenStandardErrorIsTheConnection) {
  Server server({}, [](const std::string& dir) {
    return std::vector<std::string>{"sh", "-c", "exec \"$0\" --telnet --dir \"$1\" 2>&1", DURGAPP_BINARY,
                                    dir + "/spool"};
  });
  ASSERT_TRUE(server.started());
  {
    Client c(Connect(server.port()));
    ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c));
    EXPECT_EQ(c.Data().find("outcome="), std::string::npos);
  }
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{0});
  EXPECT_TRUE(server.Logs().empty());
  ASSERT_EQ(server.Sessions().size(), 1u);
}

// Whatever cannot start is told to the caller in one plain line before the
// connection closes; no directory is left.
TEST(BoardEndToEnd, AStartUpFailureIsToldToTheCaller) {
  struct {
    const char* what;
    Command command;
    const char* reason;
  } cases[] = {
      {"the spool is missing",
       [](const std::string& dir) {
         return std::vector<std::string>{DURGAPP_BINARY, "--telnet", "--dir", dir + "/missing"};
       },
       "cannot make a directory"},
      {"the spool is a file",
       [](const std::string& dir) {
         std::ofstream(dir + "/file") << "x";
         return std::vector<std::string>{DURGAPP_BINARY, "--telnet", "--dir", dir + "/file"};
       },
       "Not a directory"},
      {"the spool is read-only",
       [](const std::string& dir) {
         chmod((dir + "/spool").c_str(), 0555);
         return AsNobody(dir, {"--telnet", "--dir", dir + "/spool"});
       },
       "Permission denied"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Server server({}, k.command);
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()));
    EXPECT_TRUE(c.WaitEnd());
    EXPECT_EQ(c.Data(), CannotStart);
    EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{1});
    auto logs = server.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["outcome"], "not-started");
    EXPECT_NE(logs[0]["reason"].find(k.reason), std::string::npos) << logs[0]["reason"];
    EXPECT_TRUE(server.Sessions().empty());
    chmod(server.Spool().c_str(), 0755);
  }
}

TEST(BoardEndToEnd, TooFewDescriptorsIsToldToTheCaller) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "not with the sanitizers, whose runtimes need descriptors of their own";
#endif
  // Descriptors 0 to 2, and one for the directory's record: none left for
  // the wake-up pipe.
  Server server({}, [](const std::string& dir) {
    return std::vector<std::string>{"sh", "-c", "exec 3>&-; ulimit -n 4 && exec \"$0\" --telnet --dir \"$1\"",
                                    DURGAPP_BINARY, dir + "/spool"};
  });
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  EXPECT_TRUE(c.WaitEnd());
  EXPECT_EQ(c.Data(), CannotStart);
  EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{1});
  auto logs = server.Logs();
  ASSERT_EQ(logs.size(), 1u) << ReadFile(server.Dir() + "/server.log");
  EXPECT_EQ(logs[0]["outcome"], "not-started");
  EXPECT_TRUE(server.Sessions().empty());
}

// Debian's telnet, as a caller has it: the line shows before the client
// says the connection closed.
TEST(BoardEndToEnd, DebianTelnetShowsWhyItCannotStart) {
  SKIP_WITHOUT_TMUX();
  if (RunProgram({"sh", "-c", "command -v telnet"}).status != 0) GTEST_SKIP() << "telnet is not installed";
  Server server({}, [](const std::string& dir) {
    return std::vector<std::string>{DURGAPP_BINARY, "--telnet", "--dir", dir + "/missing"};
  });
  ASSERT_TRUE(server.started());
  Pane pane("exec telnet 127.0.0.1 " + std::to_string(server.port()));
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.WaitText("The application cannot start now. Please tell the sysop.")) << pane.Text();
  EXPECT_TRUE(pane.WaitText("Connection closed by foreign host.")) << pane.Text();
}

// A spool as callers may leave it: complete and incomplete applications
// in session directories, files of other kinds, links planted where
// applications go, an oversized, a binary and a CP437 one, one the sysop
// cannot read. Listed as nobody, as a sysop in the spool's group would.
TEST(BoardEndToEnd, TheSpoolIsListedWithoutTrustingItsFiles) {
  char top[] = "/tmp/durgapp-list-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  std::string spool = std::string(top) + "/spool";
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{top};
  std::filesystem::create_directories(spool);
  auto put = [&](const std::string& session, const std::string& name, const std::string& text, time_t age) {
    std::string dir = session.empty() ? spool : spool + "/" + session;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
    utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
  };
  std::string stamp = "\r\ncompleted at 21:07:45 on 3/9/1996\r\n";
  put("20261222-071500-1", "durgcour.app", CourierFile() + stamp, 600);
  put("20261222-071500-1", "session.txt",
      "started=2026-12-22T07:15:00Z\nsession=20261222-071500-1\npeer=192.0.2.7:4711\n"
      "door_user=\"Pat Sample\"\noutcome=completed\n",
      600);
  put("20261222-081500-2", "durgansi.app", example::AnnHeader, 500);
  put("20261222-091500-3", "durgcode.app", "Applicants real name : J\x94rg \xDB\xB0\r\nApplicants alias : \x01\x02\r\n",
      400);
  std::string binary = "Applicants real name : \x1b]0;owned\x07\x1b[2J\r\n";
  for (int i = 0; i < 2000; ++i) binary += static_cast<char>((i * 37) % 256);
  put("20261222-101500-4", "durgdist.app", binary, 300);
  put("20261222-111500-5", "durgvga.app", "Applicants real name : Big\r\n" + std::string(200000, 'x') + stamp, 200);
  put("", "durgmusi.app", example::Header, 100);  // directly in the spool
  put("", "notes.txt", "not an application", 50);
  put("20261222-121500-6", "durgcour.app", "nobody may read this", 40);
  chmod((spool + "/20261222-121500-6/durgcour.app").c_str(), 0);
  // Links where applications go, and a session directory that is a link.
  std::filesystem::create_directories(spool + "/20261222-131500-7");
  symlink("/etc/passwd", (spool + "/20261222-131500-7/durgcour.app").c_str());
  symlink("/etc", (spool + "/20261222-141500-8").c_str());
  mkfifo((spool + "/durgansi.app").c_str(), 0644);
  std::filesystem::create_directories(spool + "/20261222-151500-9");  // a session directory the sysop may not read
  put("20261222-151500-9", "durgcour.app", "hidden", 30);
  std::filesystem::permissions(top, std::filesystem::perms::all);
  for (const auto& e : std::filesystem::recursive_directory_iterator(spool)) {
    if (e.is_symlink()) continue;
    if (e.is_directory()) chmod(e.path().c_str(), 0755);
  }
  chmod((spool + "/20261222-151500-9").c_str(), 0700);

  auto list = [&](const std::vector<std::string>& options) {
    std::vector<std::string> run = AsNobody(top, options);
    return RunProgram(run);
  };
  Result text = list({"--list", spool});
  ASSERT_EQ(text.status, 0) << text.err;
  if (getuid() == 0) {
    EXPECT_EQ(text.err, "durgapp: cannot read " + spool + "/20261222-151500-9: Permission denied\n");
  }
  for (unsigned char ch : text.out)
    EXPECT_TRUE(ch >= 0x20 || ch == '\n') << "a control byte " << int(ch) << " in\n" << text.out;
  std::vector<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 7u) << text.out;
  // Newest first: the unreadable one, the one in the spool itself, ...
  struct {
    const char* role;
    const char* state;
    const char* name;
    const char* path;
  } want[] = {
      {"Courier", "unreadable", "-", "/20261222-121500-6/durgcour.app"},
      {"Musician", "incomplete", "Pat Sample", "/durgmusi.app"},
      {"VGA/RIP artist", "incomplete", "Big", "/20261222-111500-5/durgvga.app"},
      {"Distro", "incomplete", "\xE2\x86\x90]0;owned\xE2\x80\xA2\xE2\x86\x90[2J", "/20261222-101500-4/durgdist.app"},
      {"Programmer", "incomplete", "J\xC3\xB6rg \xE2\x96\x88\xE2\x96\x91", "/20261222-091500-3/durgcode.app"},
      {"Ansi Artist", "incomplete", "Ann", "/20261222-081500-2/durgansi.app"},
      {"Courier", "complete", "Pat Sample", "/20261222-071500-1/durgcour.app"},
  };
  for (size_t i = 0; i < lines.size() && i < std::size(want); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(lines[i].find(std::string("  ") + want[i].role + "  "), std::string::npos);
    EXPECT_NE(lines[i].find(std::string("  ") + want[i].state + "  "), std::string::npos);
    EXPECT_NE(lines[i].find(std::string("  ") + want[i].name + "  "), std::string::npos);
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::strlen(want[i].path)), want[i].path);
    // The columns line up: the path starts at the same column on every line.
    auto column = [](const std::string& line, size_t at) {
      size_t n = 0;
      for (size_t k = 0; k < at; ++k) n += (static_cast<unsigned char>(line[k]) & 0xC0) != 0x80 ? 1 : 0;
      return n;
    };
    EXPECT_EQ(column(lines[i], lines[i].find(spool)), column(lines[0], lines[0].find(spool)));
  }

  // JSON, read by a JSON parser: one object a line, the same applications.
  std::string json_path = std::string(top) + "/list.json";
  Result json = list({"--list", spool, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::ofstream(json_path, std::ios::binary) << json.out;
  Result parsed = RunProgram({"python3", "-c", R"PY(
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    answers = o["answers"]
    first = answers[0] if answers else {"label": "", "value": ""}
    print("|".join([o["path"].rsplit("/", 2)[-2] + "/" + o["path"].rsplit("/", 1)[-1], o["role"], o["state"],
                    str(o["complete"]), str(o["started"]), str(o["completed_at"]), str(len(answers)),
                    first["label"], first["value"], str(o.get("truncated", False)),
                    o.get("session", {}).get("door_user", "-"), o.get("error", "-")]))
)PY",
                                json_path});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  EXPECT_EQ(
      parsed.out,
      "20261222-121500-6/durgcour.app|Courier|unreadable|False|None|None|0|||False|-|Permission denied\n"
      "spool/durgmusi.app|Musician|incomplete|False|None|None|13|Applicants real name|Pat Sample|False|-|-\n"
      "20261222-111500-5/durgvga.app|VGA/RIP artist|incomplete|False|None|None|2|Applicants real name|Big|True|-|-\n"
      "20261222-101500-4/durgdist.app|Distro|incomplete|False|None|None|" +
          std::to_string(ParseApplication(binary).answers.size()) +
          "|Applicants real name|\xE2\x86\x90]0;owned\xE2\x80\xA2\xE2\x86\x90[2J|False|-|-\n"
          "20261222-091500-3/durgcode.app|Programmer|incomplete|False|None|None|2|Applicants real name|J\xC3\xB6rg "
          "\xE2\x96\x88\xE2\x96\x91|False|-|-\n"
          "20261222-081500-2/durgansi.app|Ansi Artist|incomplete|False|None|None|13|Applicants real "
          "name|Ann|False|-|-\n"
          "20261222-071500-1/durgcour.app|Courier|complete|True|2026-12-22T07:15:00Z|21:07:45 on 3/9/1996|24|"
          "Applicants real name|Pat Sample|False|Pat Sample|-\n")
      << json.out;

  // Nothing there: nothing listed; a spool that cannot be read: status 1.
  std::filesystem::create_directory(std::string(top) + "/empty");
  Result empty = list({"--list", std::string(top) + "/empty"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  Result missing = list({"--list", std::string(top) + "/missing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
}

// The program a finished application is handed on to: it gets the file's
// path and the session's facts, only descriptors 0 to 2 (never the
// caller's socket), and runs once the caller is gone; whatever it does,
// the caller's session and its status are as without it.
TEST(BoardEndToEnd, AFinishedApplicationIsHandedOn) {
  char top[] = "/tmp/durgapp-handon-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{top};
  std::string program = std::string(top) + "/hand-on";
  std::ofstream(program) << "#!/bin/sh\n"
                            "d=$(dirname \"$0\")\n"
                            "{ echo \"$1\"; env | grep ^DURGAPP_ | sort; } > \"$d/got\"\n"
                            "cp \"$1\" \"$d/copy\"\n"
                            "ls /proc/self/fd > \"$d/fds\"\n"
                            "echo a word from the program\n"
                            "while [ ! -e \"$d/go\" ]; do sleep 0.05; done\n"
                            "exit 7\n";
  chmod(program.c_str(), 0755);
  Server server({"--on-complete", program});
  ASSERT_TRUE(server.started());
  Client c(Connect(server.port()));
  std::string peer = c.Address();
  ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c));  // the caller is let go while the program still waits
  std::string session_dir;
  {
    auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    session_dir = server.Spool() + "/" + sessions.begin()->first;
  }
  EXPECT_TRUE(server.Statuses().empty()) << "the session ended before the program did";
  std::ofstream(std::string(top) + "/go") << "";
  ASSERT_EQ(server.WaitStatuses(1), std::vector<int>{0});  // the program's failure changes nothing
  EXPECT_EQ(ReadFile(std::string(top) + "/got"), session_dir + "/durgcour.app\n"
                                                 "DURGAPP_DOOR_USER=\n"
                                                 "DURGAPP_PEER=" + peer + "\n"
                                                 "DURGAPP_ROLE=Courier\n"
                                                 "DURGAPP_SESSION=" + session_dir + "\n");
  EXPECT_EQ(ReadFile(std::string(top) + "/copy"), ReadFile(session_dir + "/durgcour.app"));
  EXPECT_EQ(ReadFile(std::string(top) + "/fds"), "0\n1\n2\n3\n");  // ls's own directory is 3
  auto logs = server.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["outcome"], "completed");
  EXPECT_EQ(logs[0]["on_complete"], "7");
  EXPECT_EQ(logs[0]["priority"], "4");  // a warning: the program failed
  EXPECT_EQ(RecordOf(session_dir + "/session.txt")["on_complete"], "7");
  // Its output went to standard error, the service's log.
  EXPECT_NE(ReadFile(server.Dir() + "/server.log").find("a word from the program\n"), std::string::npos);
  // Not what the caller got.
  EXPECT_EQ(c.Data().find("a word"), std::string::npos);
}

// An application left unfinished is not handed on.
TEST(BoardEndToEnd, AnUnfinishedApplicationIsNotHandedOn) {
  char top[] = "/tmp/durgapp-handon-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  std::string program = std::string(top) + "/hand-on";
  std::ofstream(program) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
  chmod(program.c_str(), 0755);
  {
    Server server({"--on-complete", program});
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()));
    ASSERT_NO_FATAL_FAILURE(ReachCourierForm(c));
    c.Close();
    EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{255});
    ASSERT_EQ(server.Logs().size(), 1u);
    EXPECT_EQ(server.Logs()[0]["on_complete"], "");
  }
  EXPECT_FALSE(Exists(std::string(top) + "/ran"));
  std::filesystem::remove_all(top);
}

// The door: the drop file's user name, handle and node in the log and the
// record; its time left ends the session; an ASCII caller is told.
TEST(BoardEndToEnd, TheDoorsCallerIsNamedAndItsTimeLeftEndsTheSession) {
  {
    Board board;
    board.StartDoor("2\n7\n38400\nSomeBoard 1.0\n12\nPat Sample\nNight\"jar\n20\n59\n1\n3\n");
    Client c(board.caller());
    ASSERT_NO_FATAL_FAILURE(ReachCourierForm(c));
    c.Type(example::CourierKeys);  // the connection stays the board's afterwards
    EXPECT_EQ(board.WaitDoor(), 0) << board.Err();
    auto log = LogFields(board.Err().substr(0, board.Err().size() - 1));
    EXPECT_EQ(log["door_user"], "Pat Sample");
    EXPECT_EQ(log["door_handle"], "Night\"jar");
    EXPECT_EQ(log["door_node"], "3");
    EXPECT_EQ(log["mode"], "door32");
    EXPECT_EQ(log["peer"], c.Address());
    std::vector<std::string> dirs;
    for (const auto& d : std::filesystem::directory_iterator(board.Spool())) dirs.push_back(d.path().string());
    ASSERT_EQ(dirs.size(), 1u);
    auto record = RecordOf(dirs[0] + "/session.txt");
    EXPECT_EQ(record["door_user"], "Pat Sample");
    EXPECT_EQ(record["door_handle"], "Night\"jar");
  }
  {
    // One minute left: the session ends then, typing or not.
    Board board;
    board.StartDoor("2\n7\n38400\nSomeBoard 1.0\n12\nPat Sample\nNightjar\n20\n1\n1\n3\n");
    Client c(board.caller());
    ASSERT_TRUE(c.WaitFor("durgmoor")) << board.Err();
    c.Type("x");
    for (int i = 0; i < 100 && c.Pump(1000); ++i) c.Type("x");  // never idle
    EXPECT_EQ(board.WaitDoor(), 255) << board.Err();
    auto log = LogFields(board.Err().substr(0, board.Err().size() - 1));
    EXPECT_EQ(log["outcome"], "time-up");
    EXPECT_GE(std::stod(log["seconds"]), 60.0);
  }
  {
    Board board;
    board.StartDoor("2\n7\n38400\nSomeBoard 1.0\n12\nPat Sample\nNightjar\n20\n59\n0\n3\n");
    Client c(board.caller());
    EXPECT_EQ(board.WaitDoor(), 1) << board.Err();
    ASSERT_TRUE(c.Pump(500));
    EXPECT_EQ(c.Data(), "this door needs an ANSI terminal\r\n");
    auto log = LogFields(board.Err().substr(0, board.Err().size() - 1));
    EXPECT_EQ(log["outcome"], "not-started");
    EXPECT_EQ(log["door_user"], "Pat Sample");
    EXPECT_TRUE(std::filesystem::is_empty(board.Spool()));
  }
}

// A handle that is no connected stream socket is refused before anything
// is written to it or made: one line (the log line), status 1.
TEST(BoardEndToEnd, ADoorHandleThatIsNoConnectionIsRefused) {
  struct {
    const char* what;
    std::function<int(const std::string& dir)>
        make;  // the descriptor to hand down as 7; -1: the drop file names 1 or 2
    int named;
  } cases[] = {
      {"a regular file", [](const std::string& dir) { return open((dir + "/file").c_str(), O_RDWR | O_CREAT, 0644); },
       7},
      {"a pipe",
       [](const std::string& dir) {
         int p[2];
         if (pipe(p) != 0) return -1;
         std::ofstream(dir + "/pipe-reader") << p[0];
         return p[1];
       },
       7},
      {"/dev/null", [](const std::string&) { return open("/dev/null", O_RDWR); }, 7},
      {"a listening socket",
       [](const std::string&) {
         int s = socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
         listen(s, 1);
         return s;
       },
       7},
      {"an unconnected socket", [](const std::string&) { return socket(AF_INET, SOCK_STREAM, 0); }, 7},
      {"descriptor 1", [](const std::string&) { return -1; }, 1},
      {"descriptor 2", [](const std::string&) { return -1; }, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Board board;
    int fd = k.make(board.Dir());
    board.StartDoor("2\n" + std::to_string(k.named) + "\n38400\n", {}, fd);
    EXPECT_EQ(board.WaitDoor(), 1);
    std::string err = board.Err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("outcome=not-started"), std::string::npos) << err;
    EXPECT_NE(err.find("descriptor " + std::to_string(k.named)), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_empty(board.Spool()));
    if (std::string(k.what) == "a regular file") {
      EXPECT_EQ(ReadFile(board.Dir() + "/file"), "");
    }
    if (std::string(k.what) == "a pipe") {
      int reader = std::stoi(ReadFile(board.Dir() + "/pipe-reader"));
      close(fd);
      char b;
      EXPECT_EQ(read(reader, &b, 1), 0) << "something was written into the pipe";
      close(reader);
    } else if (fd >= 0) {
      close(fd);
    }
  }
}

// --dir must name a directory with room for the session's files: an empty
// name, or one too long, is a usage error, and nothing is made anywhere.
TEST(BoardEndToEnd, ASpoolNameThatCannotHoldASessionIsAUsageError) {
  std::set<std::string> root_before;
  for (const auto& e : std::filesystem::directory_iterator("/")) root_before.insert(e.path().string());
  for (std::string dir : {std::string(""), "/tmp/" + std::string(4080, 'd')}) {
    SCOPED_TRACE(dir.size());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Result r = RunProgram({DURGAPP_BINARY, "--telnet", "--dir", dir}, pair[0], pair[0]);
    close(pair[0]);
    char b;
    EXPECT_EQ(read(pair[1], &b, 1), 0) << "something went to the caller";
    close(pair[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("durgapp: --dir ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: durgapp"), std::string::npos) << r.err;
  }
  std::set<std::string> root_after;
  for (const auto& e : std::filesystem::directory_iterator("/")) root_after.insert(e.path().string());
  EXPECT_EQ(root_after, root_before);

  // The longest spool that leaves room for a session's files takes a whole
  // session: its directory, the application file and the record.
  char top[] = "/tmp/durgapp-long-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  std::string longest = top;
  size_t most = PATH_MAX - (1 + SessionNameMax + 1 + SessionFileNameMax + 1);
  while (longest.size() < most) longest += "/" + std::string(std::min<size_t>(200, most - longest.size() - 1), 'd');
  ASSERT_EQ(longest.size(), most);
  std::filesystem::create_directories(longest);
  {
    Server server({}, [&](const std::string&) {
      return std::vector<std::string>{DURGAPP_BINARY, "--telnet", "--dir", longest};
    });
    ASSERT_TRUE(server.started());
    Client c(Connect(server.port()));
    ASSERT_NO_FATAL_FAILURE(TypeCourierRun(c));
    EXPECT_EQ(server.WaitStatuses(1), std::vector<int>{0}) << ReadFile(server.Dir() + "/server.log");
    ASSERT_EQ(server.Logs().size(), 1u);
    EXPECT_EQ(server.Logs()[0]["outcome"], "completed");
    std::string session = longest + "/" + server.Logs()[0]["session"];
    EXPECT_TRUE(Exists(session + "/durgcour.app"));
    EXPECT_TRUE(Exists(session + "/session.txt"));
  }
  std::filesystem::remove_all(top);
}

// Over SSH (sshd's ForceCommand, with a terminal): --dir on the local
// terminal, the caller's address from SSH_CONNECTION; a login without a
// terminal (ssh -T) makes no directory.
TEST(BoardEndToEnd, OnATerminalWithADirectoryAsForAnSshLogin) {
  SKIP_WITHOUT_TMUX();
  Pane pane("mkdir spool", true);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.WaitText("PROMPT$")) << pane.Text();
  pane.Type("SSH_CONNECTION='192.0.2.7 50022 192.0.2.1 22' " DURGAPP_BINARY
            " --dir spool 2>log; echo $? > ../status.tmp; mv ../status.tmp ../status");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_TRUE(PastTheIntro(pane));
  EXPECT_TRUE(pane.WaitText("Your finished application is kept")) << pane.Text();
  TypeScript(pane, example::AnnKeys.substr(1, example::AnnKeys.size() - 1 - std::strlen("{Esc}")));
  pane.Keys({"Escape"});
  ASSERT_EQ(pane.WaitStatus(), 0) << pane.Text();
  std::string line = ReadFile(pane.Work("log"));
  ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  auto log = LogFields(line.substr(0, line.size() - 1));
  EXPECT_EQ(log["outcome"], "completed");
  EXPECT_EQ(log["mode"], "terminal");
  EXPECT_EQ(log["peer"], "192.0.2.7:50022");
  EXPECT_EQ(log["role"], "Ansi Artist");
  EXPECT_EQ(log["term"], "tmux-256color") << "TERM inside the pane";
  auto record = RecordOf(pane.Work("spool/" + log["session"] + "/session.txt"));
  log.erase("priority");
  EXPECT_EQ(record, log);
  EXPECT_EQ(ReadFile(pane.Work("spool/" + log["session"] + "/durgansi.app")).substr(0, example::AnnHeader.size()),
            example::AnnHeader);

  // The session's limit holds on the terminal too.
  std::filesystem::remove(pane.Work("../status"));
  pane.Type(DURGAPP_BINARY " --dir spool --max-session 2 2>log2; echo $? > ../status.tmp; mv ../status.tmp ../status");
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitText("durgmoor")) << pane.Text();
  ASSERT_EQ(pane.WaitStatus(), 255) << pane.Text();
  std::string limited = ReadFile(pane.Work("log2"));
  EXPECT_EQ(LogFields(limited.substr(0, limited.size() - 1))["outcome"], "time-up") << limited;

  // No terminal: status 1 and no directory (before, each such login left one).
  Result r = RunProgram({"sh", "-c", "cd \"$1\" && exec \"$0\" --dir spool", DURGAPP_BINARY, pane.Work("")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("outcome=not-started"), std::string::npos) << r.err;
  size_t dirs = 0;
  for (const auto& d : std::filesystem::directory_iterator(pane.Work("spool"))) dirs += d.is_directory() ? 1 : 0;
  EXPECT_EQ(dirs, 1u);
}

}  // namespace
