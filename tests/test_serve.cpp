// What serving the questionnaire to a board adds around a run: the values of
// the log line and the session record, the outcome of a session, reading an
// application file back, telling a caller's connection from anything else,
// the caller's address, the spool's name, and the program a finished
// application is handed on to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "appfile/appfile.h"
#include "driver/handon.h"
#include "driver/serve.h"
#include "driver/session.h"
#include "driver/spool.h"
#include "support/example.h"
#include "support/testsupport.h"

namespace {

// The table is checked both ways: EncodeValue must give exactly the text in the second column, and
// DecodeValue must get the raw bytes back from it. A colon or an equals sign leaves a value bare,
// while a blank, a quote, a backslash, a byte outside printable ASCII or no text at all puts it in
// quotes. Strings holding a zero byte are built with a length, since a plain literal would end
// there.
TEST(SessionRecordValue, PrintableAndOneLineWhateverTheBytesAndBackAgain) {
  struct {
    std::string raw, encoded;
  } cases[] = {
      {"ANSI", "ANSI"},
      {"127.0.0.1:4711", "127.0.0.1:4711"},
      {"a=b", "a=b"},
      {"Pat Sample", "\"Pat Sample\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {std::string("line\r\nnext\x1b[2J", 14), "\"line\\x0D\\x0Anext\\x1B[2J\""},
      {std::string("nul\0", 4), "\"nul\\x00\""},
      {"J\x94rg", "\"J\\x94rg\""},  // CP437, as a board writes it
      {"\x7f", "\"\\x7F\""},
  };
  for (const auto& c : cases) {
    std::string encoded = EncodeValue(c.raw);
    EXPECT_EQ(encoded, c.encoded) << Printable(c.raw);
    // Printable here means 0x20 to 0x7E, so 0x7F and the CP437 letters have to be escaped too: the
    // single byte 0x94 becomes the four characters \x94.
    for (unsigned char b : encoded) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << Printable(encoded);
    std::string back;
    EXPECT_TRUE(DecodeValue(encoded, back)) << encoded;
    EXPECT_EQ(back, c.raw) << encoded;
  }
  // What no record holds: a bare value with a blank, an open quote, a
  // stray escape, a control byte.
  for (std::string bad : {std::string("two words"), std::string("\"open"), std::string("\"a\\qb\""),
                          std::string("\"\\x4\""), std::string("\"a\x01\"")}) {
    std::string back;
    EXPECT_FALSE(DecodeValue(bad, back)) << Printable(bad);
  }
}

// One record is formatted twice, so a field added to one form but not the other, or put in another
// place, shows up here. Fields left empty, such as on_complete at this point, are missing from
// both texts instead of appearing as a name without a value.
TEST(SessionRecord, TheLogLineAndTheRecordHoldTheSameFieldsInOneOrder) {
  SessionRecord r;
  r.session = "20261222-071500-12345";
  r.peer = "192.0.2.7:4711";
  r.door_user = "Pat Sample";
  r.role = "Ansi Artist";
  r.file = "durgansi.app";
  r.outcome = "completed";
  r.seconds = "42.0";
  EXPECT_EQ(LogLine(r),
            "<6>session=20261222-071500-12345 peer=192.0.2.7:4711 door_user=\"Pat Sample\" role=\"Ansi Artist\" "
            "file=durgansi.app outcome=completed seconds=42.0\n");
  // The separator stands between fields and not after the last one, so this text ends without a
  // newline, whereas LogLine ends its own.
  EXPECT_EQ(FormatRecord(r, '\n'),
            "session=20261222-071500-12345\npeer=192.0.2.7:4711\ndoor_user=\"Pat Sample\"\nrole=\"Ansi Artist\"\n"
            "file=durgansi.app\noutcome=completed\nseconds=42.0");
  struct {
    const char* outcome;
    const char* on_complete;
    int priority;
  } priorities[] = {
      {"completed", "", LogInfo},        {"completed", "0", LogInfo},  {"completed", "1", LogWarning},
      {"completed", "stopped", LogWarning}, {"hung-up", "", LogInfo}, {"error=5", "", LogError},
      {"not-started", "", LogError},
  };
  // The same record is used again with two fields changed. An on_complete of "" or "0" keeps a
  // completed session at LogInfo and any other value in the table raises it to LogWarning; a
  // caller hanging up is ordinary, while error=5 and not-started are errors.
  for (const auto& p : priorities) {
    r.outcome = p.outcome;
    r.on_complete = p.on_complete;
    EXPECT_EQ(RecordPriority(r), p.priority) << p.outcome << " " << p.on_complete;
  }
}

// A completed file outranks the cause: status 255 with "hung-up" is "completed" if the file is
// whole and "hung-up" if it is not. Without a completed file the cause is the outcome when there
// is one; with no cause, status 0 reads "left" and another status N reads "error=N".
TEST(SessionOutcome, FromTheStatusTheFileAndTheCause) {
  struct {
    int status;
    bool completed;
    const char* cause;
    const char* outcome;
  } cases[] = {
      {0, true, "", "completed"},
      {0, false, "", "left"},                  // Escape on the main form
      {255, true, "hung-up", "completed"},     // gone during the closing logo: the file is whole
      {255, false, "hung-up", "hung-up"},
      {255, false, "idle", "idle"},
      {255, false, "time-up", "time-up"},
      {255, false, "interrupted", "interrupted"},
      {255, false, "stopped", "stopped"},
      {5, false, "", "error=5"},
      {101, false, "", "error=101"},
      {2, false, "", "error=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionOutcome(c.status, c.completed, c.cause), c.outcome) << c.status << " " << c.cause;
  }
}

class SessionFiles : public InTempDir {};

TEST_F(SessionFiles, TheRecordIsReplacedWholeAndGoesWithAnEmptyDirectory) {
  ASSERT_EQ(mkdir("s", 0700), 0);
  // WriteSessionRecord takes no path and writes session.txt into the current directory, so the
  // test has to stand in the session's directory first.
  ASSERT_EQ(chdir("s"), 0);
  SessionRecord r;
  r.session = "s";
  char why[200];
  ASSERT_TRUE(WriteSessionRecord(r, why, sizeof why)) << why;
  EXPECT_EQ(ReadWholeFile("session.txt"), "session=s\n");
  r.outcome = "left";
  // A link planted at the temporary name is replaced, its target untouched.
  WriteWholeFile(dir_ + "/target", "kept");
  // session.txt.new is the name the record passes through on its way to session.txt. A write that
  // followed the link would put the record into target, which is why target's text is checked
  // afterwards as well.
  ASSERT_EQ(symlink((dir_ + "/target").c_str(), "session.txt.new"), 0);
  ASSERT_TRUE(WriteSessionRecord(r, why, sizeof why)) << why;
  EXPECT_EQ(ReadWholeFile("session.txt"), "session=s\noutcome=left\n");
  EXPECT_EQ(ReadWholeFile(dir_ + "/target"), "kept");
  EXPECT_FALSE(FileExists("session.txt.new"));
  // The directory still holds session.txt here, so "empty" means nothing besides the record, and
  // the record goes along with it. In the second case below the extra file is what keeps the
  // directory.
  RemoveSessionDirectory((dir_ + "/s").c_str());
  EXPECT_FALSE(FileExists(dir_ + "/s"));
  // The current directory has just been removed, and creating "t" by a relative name would fail
  // until the test moves back to one that exists.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // One that holds anything else stays.
  ASSERT_EQ(mkdir("t", 0700), 0);
  WriteWholeFile("t/session.txt", "x");
  WriteWholeFile("t/other", "x");
  RemoveSessionDirectory((dir_ + "/t").c_str());
  EXPECT_TRUE(FileExists("t/other"));
}

TEST(ApplicationText, LabelsAnswersAndTheCompletionLineAsTheFileHasThem) {
  // tm_mon counts from 0 and tm_year from 1900, so month 2, day 9 and year 96 come out as
  // 3/9/1996.
  std::tm t{};
  t.tm_hour = 21;
  t.tm_min = 7;
  t.tm_sec = 45;
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_year = 96;
  std::string file = example::Header + example::CourierSection + "\r\n" + CompletionLine(t) + "\r\n";
  ApplicationText a = ParseApplication(file);
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.completed_at, "21:07:45 on 3/9/1996");
  EXPECT_EQ(a.first[0], "Pat Sample");
  EXPECT_EQ(a.first[1], "Nightjar");
  EXPECT_EQ(a.first[2], "555-0100");
  ASSERT_EQ(a.answers.size(), 24u);  // every line of both sections
  EXPECT_EQ(a.answers[0].label, "Applicants real name");
  // A numbered line takes the label of the heading above it with its number added. The heading has
  // an entry of its own: "Boards they can call" is answer 16, and its line (1) is answer 17.
  EXPECT_EQ(a.answers[8].label, "what they can offer (1)");
  EXPECT_EQ(a.answers[8].value, "fast transfers at night");
  EXPECT_EQ(a.answers[16].label, "Boards they can call");
  EXPECT_EQ(a.answers[17].label, "Boards they can call (1)");
  EXPECT_EQ(a.answers[17].value, "First Example BBS");
  EXPECT_EQ(a.answers[23].label, "Comments (2)");
  // A line left blank by the applicant still counts as an answer with an empty value. As 23 is the
  // last index, the completion line has not been taken for an answer.
  EXPECT_EQ(a.answers[23].value, "");

  // The header alone (a caller gone on the role form); a stamp that is
  // not the last line; lines of no form.
  EXPECT_FALSE(ParseApplication(example::Header).complete);
  EXPECT_FALSE(ParseApplication(example::Header + "\r\ncompleted at 1\r\nmore\r\n").complete);
  // A line without a separator keeps its whole text as the value under an empty label. The entries
  // of first go by position: line one has no labelled value, so first[0] is empty, and "x" from
  // line two is first[1].
  ApplicationText foreign = ParseApplication("hello\nworld : x\n");
  EXPECT_EQ(foreign.first[0], "");
  EXPECT_EQ(foreign.first[1], "x");
  EXPECT_EQ(foreign.answers[0].label, "");
  EXPECT_EQ(foreign.answers[0].value, "hello");
}

class SpoolListing : public InTempDir {};

// The JSON listing byte for byte: every key in its place, null where there
// is no value, the optional keys only where they apply, the answers and
// the session record as the files hold them, their CP437 in UTF-8 (a tab
// as its glyph), quotes escaped.
TEST_F(SpoolListing, JsonKeepsItsKeysInOneOrder) {
  ASSERT_EQ(mkdir("spool", 0700), 0);
  ASSERT_EQ(mkdir("spool/s1", 0700), 0);
  WriteWholeFile("spool/s1/session.txt", "started=2026-12-22T07:15:00Z\ndoor_user=\"Pat \\\"P\\\" Sample\"\n");
  WriteWholeFile("spool/s1/durgcour.app",
                 "Applicants real name : Pat Sample\r\nComments :\r\n(1) Caf\x82\tau lait\r\n\r\n"
                 "completed at 21:07:45 on 3/9/1996\r\n");
  // The newlines alone fill ApplicationBytesMax, so the first line's 28 bytes push the file over
  // the limit and the listing must say "truncated". The blank lines add no answers.
  WriteWholeFile("spool/durgmusi.app", "Applicants real name : Big\r\n" + std::string(ApplicationBytesMax, '\n'));
  const struct {
    const char* path;
    time_t modified;
  } times[] = {{"spool/s1/durgcour.app", 1797923700}, {"spool/durgmusi.app", 1797811200}};
  // The listing prints modification times, so they are set to fixed values; with the time of
  // writing the expected text could not be compared byte for byte.
  for (const auto& t : times) {
    timespec both[2] = {{t.modified, 0}, {t.modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, t.path, both, 0), 0) << t.path;
  }

  std::string out, warnings;
  char why[256];
  // The directory is given with a trailing slash, which must not be doubled in the listed paths.
  ASSERT_TRUE(ListSpool("spool/", true, out, warnings, why, sizeof why)) << why;
  EXPECT_EQ(warnings, "");
  // Byte 0x82 becomes C3 A9 and the tab E2 97 8B. The literal is broken before "au lait" because a
  // hex escape takes in every hex digit after it and would swallow the "a". The second file lies
  // directly in the spool without a session.txt, so its "started" is null and it has no "session"
  // key.
  EXPECT_EQ(out,
            "{\"path\":\"spool/s1/durgcour.app\",\"role\":\"Courier\",\"state\":\"complete\",\"complete\":true,"
            "\"started\":\"2026-12-22T07:15:00Z\",\"completed_at\":\"21:07:45 on 3/9/1996\","
            "\"modified\":\"2026-12-22T07:15:00Z\",\"answers\":[{\"label\":\"Applicants real name\","
            "\"value\":\"Pat Sample\"},{\"label\":\"Comments\",\"value\":\"\"},{\"label\":\"Comments (1)\","
            "\"value\":\"Caf\xC3\xA9\xE2\x97\x8B"
            "au lait\"}],\"session\":{\"started\":\"2026-12-22T07:15:00Z\","
            "\"door_user\":\"Pat \\\"P\\\" Sample\"}}\n"
            "{\"path\":\"spool/durgmusi.app\",\"role\":\"Musician\",\"state\":\"incomplete\",\"complete\":false,"
            "\"started\":null,\"completed_at\":null,\"modified\":\"2026-12-21T00:00:00Z\",\"truncated\":true,"
            "\"answers\":[{\"label\":\"Applicants real name\",\"value\":\"Big\"}]}\n");
}

// The whole name has to match: with .bak added, a known file name gives no role.
TEST(RoleOfFile, EachApplicationFileNamesItsRole) {
  EXPECT_EQ(RoleOfFile("durgcour.app"), "Courier");
  EXPECT_EQ(RoleOfFile("durgansi.app"), "Ansi Artist");
  EXPECT_EQ(RoleOfFile("durgvga.app"), "VGA/RIP artist");
  EXPECT_EQ(RoleOfFile("session.txt"), "");
  EXPECT_EQ(RoleOfFile("durgcour.app.bak"), "");
}

TEST(Cp437ToUtf8, EveryByteAGlyphAndNoControlCode) {
  EXPECT_EQ(Cp437ToUtf8("J\x94rg \xDB"), "J\xC3\xB6rg \xE2\x96\x88");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Looking at single bytes is enough, because each byte of a multi-byte UTF-8 character is 0x80
  // or above and cannot be mistaken for a control code.
  for (unsigned char c : Cp437ToUtf8(all)) EXPECT_FALSE(c < 0x20 || c == 0x7F) << int(c);
}

// The far ends of sockets of each kind, as the log names them.
int Listener(int family, sockaddr_storage& address, socklen_t& length) {
  int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroing the address leaves the port at 0, which makes the system pick a free one at bind.
  address = {};
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    // The wildcard address is needed for the IPv4 caller test: a socket bound to the IPv6 loopback
    // would not be reached from 127.0.0.1.
    a.sin6_addr = in6addr_any;
    length = sizeof a;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  // This writes the port the system chose back into address, where callers read it to connect.
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return s;
}

TEST(CallersConnection, OnlyAConnectedStreamSocketIsOne) {
  char why[160];
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(IsConnectedStreamSocket(pair[0], why, sizeof why)) << why;
  EXPECT_EQ(SocketPeer(pair[0]), "local");
  sockaddr_storage address;
  socklen_t length;
  int listener = Listener(AF_INET, address, length);
  ASSERT_GE(listener, 0);
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The connection completes in the listener's backlog, so one thread can connect first and accept
  // afterwards without blocking.
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), length), 0);
  int accepted = accept(listener, nullptr, nullptr);
  sockaddr_in mine{};
  socklen_t mine_length = sizeof mine;
  // The caller's own address, with a port picked by the system, is what the accepted end must
  // report as its peer.
  getsockname(caller, reinterpret_cast<sockaddr*>(&mine), &mine_length);
  EXPECT_TRUE(IsConnectedStreamSocket(accepted, why, sizeof why)) << why;
  EXPECT_EQ(SocketPeer(accepted), "127.0.0.1:" + std::to_string(ntohs(mine.sin_port)));

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int null = open("/dev/null", O_RDWR);
  FILE* file = tmpfile();
  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  int datagram = socket(AF_INET, SOCK_DGRAM, 0);
  // This one has a peer, so it can be refused only for its type; the unconnected stream socket
  // above is the reverse case, with the right type and no peer.
  connect(datagram, reinterpret_cast<sockaddr*>(&address), length);  // a connected datagram socket
  struct {
    const char* what;
    int fd;
  } refused[] = {{"a regular file", fileno(file)}, {"a pipe", pipe_ends[1]},     {"/dev/null", null},
                 {"a listening socket", listener},  {"an unconnected socket", unconnected},
                 {"a datagram socket", datagram},   {"a descriptor not open", 999}};
  for (const auto& r : refused) {
    // Cleared each time, so that a message left from the previous descriptor cannot satisfy the
    // check below.
    why[0] = '\0';
    EXPECT_FALSE(IsConnectedStreamSocket(r.fd, why, sizeof why)) << r.what;
    EXPECT_NE(std::string(why).find("descriptor " + std::to_string(r.fd)), std::string::npos) << r.what << ": " << why;
  }
  for (int fd : {pair[0], pair[1], listener, caller, accepted, pipe_ends[0], pipe_ends[1], null, unconnected, datagram})
    close(fd);
  // fclose also closes the descriptor taken with fileno, which is why that one is not in the list
  // above.
  fclose(file);
}

TEST(CallersConnection, AnIpv4CallerOnAnIpv6SocketIsNamedAsIpv4) {
  sockaddr_storage address;
  socklen_t length;
  int listener = Listener(AF_INET6, address, length);
  if (listener < 0) GTEST_SKIP() << "no IPv6 here";
  int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Both port fields are in network byte order, so the value is copied without conversion.
  to.sin_port = reinterpret_cast<sockaddr_in6&>(address).sin6_port;
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  int accepted = accept(listener, nullptr, nullptr);
  EXPECT_EQ(SocketPeer(accepted).rfind("127.0.0.1:", 0), 0u) << SocketPeer(accepted);
  for (int fd : {listener, caller, accepted}) close(fd);
}

// The value holds the client's address and port, then the server's; the first two make the peer.
// An IPv6 address gets brackets to keep its colons apart from the port's. An unset variable, text
// that is no address, or a port above 65535 such as 99999 gives an empty string.
TEST(CallersConnection, TheSshCallerFromSshConnection) {
  struct {
    const char* value;
    const char* peer;
  } cases[] = {
      {"192.0.2.7 50022 192.0.2.1 22", "192.0.2.7:50022"},
      {"2001:db8::7 50022 2001:db8::1 22", "[2001:db8::7]:50022"},
      {nullptr, ""},
      {"", ""},
      {"not-an-address 1 2 3", ""},
      {"192.0.2.7 99999 192.0.2.1 22", ""},
      {"192.0.2.7\x1b[2J 1 2 3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SshPeer(c.value), c.peer) << (c.value ? c.value : "unset");
}

TEST(SpoolName, EmptyOrTooLongForASessionsFilesIsRefused) {
  char why[200];
  EXPECT_FALSE(SessionDirectoryUsable("", why, sizeof why));
  EXPECT_NE(std::string(why).find("''"), std::string::npos) << why;
  // The longest that still leaves room for dir/NAME/FILE within PATH_MAX.
  size_t longest = PATH_MAX - (1 + SessionNameMax + 1 + SessionFileNameMax + 1);
  // The slash and longest - 1 letters make exactly the longest length allowed, and one more is the
  // first refused below. No such directory exists, so the answer rests on the length of the name.
  EXPECT_TRUE(SessionDirectoryUsable(("/" + std::string(longest - 1, 'd')).c_str(), why, sizeof why)) << why;
  for (size_t n : {longest + 1, size_t{4085}, size_t{PATH_MAX}, size_t{10000}}) {
    EXPECT_FALSE(SessionDirectoryUsable(("/" + std::string(n - 1, 'd')).c_str(), why, sizeof why)) << n;
    EXPECT_NE(std::string(why).find("too long"), std::string::npos) << why;
  }
}

// The program a finished application is handed on to, for real: a shell
// script that writes down what it got.
class HandOnProgram : public InTempDir {
 protected:
  // The program is written into the test's temporary directory and needs its execute bits, because
  // HandOn runs it directly and not through a shell.
  void Script(const std::string& body) {
    WriteWholeFile("program", "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod("program", 0755), 0);
  }
  // Returns HandOn's account of how the program ended. SIGUSR1 stands for the signal that stops
  // the service; the default limit of 10 s is far above what a script that ends by itself needs.
  std::string Run(int limit_ms = 10000) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGUSR1);
    return HandOn((dir_ + "/program").c_str(), dir_ + "/s/durgcour.app",
                  {"DURGAPP_ROLE=Courier", "DURGAPP_PEER=192.0.2.7:4711", "DURGAPP_DOOR_USER=Pat Sample",
                   "DURGAPP_SESSION=" + dir_ + "/s", "HOME=/nowhere"},
                  limit_ms, stops);
  }
};

TEST_F(HandOnProgram, GetsThePathAndEnvironmentAndOnlyDescriptorsZeroToTwo) {
  // ls lists the descriptors it has: 0 to 2, and 3 for the directory it
  // reads.
  Script("echo \"$# $1\" > got\n"
         "env | grep -E '^(DURGAPP_(ROLE|PEER|DOOR_USER|SESSION)|HOME)=' | sort >> got\n"
         "read line; echo \"stdin: $? $line\" >> got\n"
         "exec ls /proc/self/fd > fds\n");
  int extra = open("/dev/null", O_RDONLY);  // not close-on-exec: must not be inherited all the same
  EXPECT_EQ(Run(), "0");
  close(extra);
  std::string got = ReadWholeFile("got");
  // The script used relative names, so got is found here only if the program ran in the test's own
  // directory. "stdin: 1" is the status of read at end of input, followed by an empty line
  // variable.
  EXPECT_EQ(got,
            "1 " + dir_ + "/s/durgcour.app\n"
            "DURGAPP_DOOR_USER=Pat Sample\nDURGAPP_PEER=192.0.2.7:4711\nDURGAPP_ROLE=Courier\n"
            "DURGAPP_SESSION=" + dir_ + "/s\nHOME=/nowhere\n"
            "stdin: 1 \n")  // standard input at its end at once
      << got;
  EXPECT_EQ(ReadWholeFile("fds"), "0\n1\n2\n3\n");
}

// An exit gives the bare status, a death by signal "signal N", and a program that could not be
// started "cannot run:" with the system's reason. The last file is written without a chmod, so it
// lacks the execute bit.
TEST_F(HandOnProgram, HowItEndedIsWhatTheLogSays) {
  Script("exit 0\n");
  EXPECT_EQ(Run(), "0");
  Script("kill -9 $$\n");
  EXPECT_EQ(Run(), "signal 9");
  EXPECT_EQ(HandOn((dir_ + "/missing").c_str(), "f", {}, 1000, sigset_t{}), "cannot run: No such file or directory");
  WriteWholeFile("not-executable", "#!/bin/sh\n");
  EXPECT_EQ(HandOn((dir_ + "/not-executable").c_str(), "f", {}, 1000, sigset_t{}), "cannot run: Permission denied");
}

TEST_F(HandOnProgram, IsEndedAtTheTimeLimitWithWhatItStarted) {
  // It ignores SIGTERM, and leaves a child of its own: both go.
  Script("trap '' TERM\nsleep 30 &\necho $! > child\nsleep 30\n");
  time_t start = time(nullptr);
  EXPECT_EQ(Run(1000), "killed after 1 s");
  // The bound adds up the 1 s limit, the grace period for a program that ignores SIGTERM, and 2 s
  // of slack for start-up and a clock that counts whole seconds.
  EXPECT_LE(time(nullptr) - start, 1 + HandOnGraceMilliseconds / 1000 + 2);
  // Gone, or a zombie waiting for whoever adopted it.
  std::string stat = "/proc/" + ReadWholeFile("child").substr(0, ReadWholeFile("child").find('\n')) + "/stat";
  // The stat line reads like "123 (sleep) S ...", with the state two characters after the closing
  // parenthesis. The search runs from the end because a command name may itself contain
  // parentheses. Text without one, as when the process is gone, counts as not running.
  auto running = [&] {
    std::string text = ReadWholeFile(stat);
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
  };
  // The child may take a moment to disappear after the kill, so it is polled for up to about 1 s.
  for (int i = 0; i < 100 && running(); ++i) usleep(10000);
  EXPECT_FALSE(running()) << "its child is still there";
}

TEST_F(HandOnProgram, AStopEndsItAtOnce) {
  // The service stopping while the program runs: the signal comes to us.
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // SIGUSR1 would by default end the test program. Blocked before the script starts, it stays
  // pending until HandOn takes it.
  sigprocmask(SIG_BLOCK, &usr1, &old);
  Script("kill -USR1 $PPID\nsleep 30\n");
  time_t start = time(nullptr);
  EXPECT_EQ(Run(), "stopped");
  // Well under both the script's 30 s sleep and the 10 s limit, so neither of those can have ended
  // the run.
  EXPECT_LT(time(nullptr) - start, 5);
  // A SIGUSR1 still pending would be delivered as soon as the old mask is back and end the test
  // program, so this also relies on HandOn having consumed it.
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
