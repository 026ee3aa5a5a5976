// The telnet protocol filter (what a client sends -> the data bytes for the
// key decoder and the answers to send back; the renderer's bytes -> what
// goes to the client), the terminal types' character sets, the DOOR32.SYS
// drop file and the sessions' own directories.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backends/telnet/telnet.h"
#include "backends/telnet/telnetproto.h"
#include "driver/serve.h"
#include "support/testsupport.h"

namespace {

constexpr char IAC = '\xFF', SB = '\xFA', SE = '\xF0', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::string Bytes(std::initializer_list<char> b) { return std::string(b.begin(), b.end()); }

// A filter after the opening offers, as the server starts every session.
struct Session {
  TelnetState t;
  std::string data;     // what reached the key decoder
  std::string answers;  // what went back to the client
  Session() {
    TelnetReset(t);
    uint8_t opening[TelnetOpeningBytes];
    TelnetOpening(t, opening);
  }
  void Feed(const std::string& bytes) {
    for (char c : bytes) {
      uint8_t reply[TelnetMaxReply];
      int n = -1;
      int d = TelnetTakeByte(t, static_cast<uint8_t>(c), reply, &n);
      ASSERT_GE(n, 0);
      ASSERT_LE(n, TelnetMaxReply);
      answers.append(reinterpret_cast<char*>(reply), static_cast<size_t>(n));
      if (d >= 0) data += static_cast<char>(d);
    }
  }
};

TEST(TelnetProtocol, TheOpeningOffersAndAsks) {
  TelnetState t;
  TelnetReset(t);
  uint8_t opening[TelnetOpeningBytes];
  int n = TelnetOpening(t, opening);
  std::string got(reinterpret_cast<char*>(opening), static_cast<size_t>(n));
  EXPECT_EQ(Printable(got), Printable(Bytes({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC,
                                             DO, NAWS, IAC, DO, TTYPE})));
}

struct NegotiationCase {
  const char* what;
  std::string client;   // what the client sends after the opening
  std::string answers;  // what the server must answer
};

// Every answer the Q method gives: an agreement that changes nothing is never
// answered, so two servers (or a server and a client) cannot loop.
const NegotiationCase NegotiationCases[] = {
    {"the client agrees to what we asked", Bytes({IAC, WILL, BINARY, IAC, WILL, NAWS, IAC, DO, ECHO, IAC, DO, SGA}),
     ""},
    {"the client will say its type: it is asked", Bytes({IAC, WILL, TTYPE}), Bytes({IAC, SB, TTYPE, 1, IAC, SE})},
    {"the client refuses what we asked", Bytes({IAC, WONT, NAWS, IAC, WONT, TTYPE, IAC, DONT, ECHO}), ""},
    {"an agreement said twice is answered once",
     Bytes({IAC, DO, ECHO, IAC, DO, ECHO, IAC, WILL, NAWS, IAC, WILL, NAWS}), ""},
    {"the client offers SGA unasked: accepted", Bytes({IAC, WILL, SGA}), Bytes({IAC, DO, SGA})},
    {"an option we do not know offered: refused", Bytes({IAC, WILL, 34}), Bytes({IAC, DONT, 34})},
    {"an option we do not know asked for: refused", Bytes({IAC, DO, 6}), Bytes({IAC, WONT, 6})},
    {"each offer of an unknown option is refused (the client stops asking)", Bytes({IAC, WILL, 34, IAC, WILL, 34}),
     Bytes({IAC, DONT, 34, IAC, DONT, 34})},
    {"an agreed option taken back: acknowledged",
     Bytes({IAC, DO, BINARY, IAC, DONT, BINARY, IAC, WILL, BINARY, IAC, WONT, BINARY}),
     Bytes({IAC, WONT, BINARY, IAC, DONT, BINARY})},
    {"taken back and offered again: accepted again", Bytes({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DO, ECHO}),
     Bytes({IAC, WONT, ECHO, IAC, WILL, ECHO})},
    {"a refusal of what is already off: nothing", Bytes({IAC, WONT, 34, IAC, DONT, 6}), ""},
    {"WILL TTYPE after it was refused: accepted and asked", Bytes({IAC, WONT, TTYPE, IAC, WILL, TTYPE}),
     Bytes({IAC, DO, TTYPE, IAC, SB, TTYPE, 1, IAC, SE})},
    {"WILL TTYPE again once the type was asked for: refused",
     Bytes({IAC, WILL, TTYPE, IAC, WONT, TTYPE, IAC, WILL, TTYPE}),
     Bytes({IAC, SB, TTYPE, 1, IAC, SE, IAC, DONT, TTYPE, IAC, DONT, TTYPE})},
};

TEST(TelnetProtocol, Negotiation) {
  for (const NegotiationCase& c : NegotiationCases) {
    Session s;
    s.Feed(c.client);
    EXPECT_EQ(Printable(s.answers), Printable(c.answers)) << c.what;
    EXPECT_EQ(s.data, "") << c.what;
  }
}

// A client that says the same again and again, or turns an option on and
// off in a loop, is never answered with more bytes than it sends, and asked
// for its terminal type once at most.
TEST(TelnetProtocol, ALoopOfRequestsIsNeverAnsweredWithMoreBytes) {
  struct Loop {
    const char* what;
    std::string turn;  // sent 1,000 times
  };
  const Loop loops[] = {
      {"TTYPE on and off", Bytes({IAC, WILL, TTYPE, IAC, WONT, TTYPE})},
      {"TTYPE off and on", Bytes({IAC, WONT, TTYPE, IAC, WILL, TTYPE})},
      {"TTYPE offered again and again", Bytes({IAC, WILL, TTYPE})},
      {"TTYPE refused again and again", Bytes({IAC, WONT, TTYPE})},
      {"NAWS on and off", Bytes({IAC, WILL, NAWS, IAC, WONT, NAWS})},
      {"the client's BINARY on and off", Bytes({IAC, WILL, BINARY, IAC, WONT, BINARY})},
      {"our BINARY on and off", Bytes({IAC, DO, BINARY, IAC, DONT, BINARY})},
      {"ECHO on and off", Bytes({IAC, DO, ECHO, IAC, DONT, ECHO})},
      {"ECHO asked for again and again", Bytes({IAC, DO, ECHO})},
      {"SGA both ways on and off", Bytes({IAC, WILL, SGA, IAC, DO, SGA, IAC, WONT, SGA, IAC, DONT, SGA})},
      {"an unknown option offered and withdrawn", Bytes({IAC, WILL, 34, IAC, WONT, 34})},
      {"an unknown option asked for and withdrawn", Bytes({IAC, DO, 6, IAC, DONT, 6})},
  };
  const std::string ask = Bytes({IAC, SB, TTYPE, 1, IAC, SE});
  for (const Loop& l : loops) {
    Session s;
    for (int i = 0; i < 1000; ++i) s.Feed(l.turn);
    EXPECT_LE(s.answers.size(), 1000 * l.turn.size()) << l.what;
    EXPECT_LE(Count(s.answers, ask), 1) << l.what;
    EXPECT_EQ(s.data, "") << l.what;
  }
}

TEST(TelnetProtocol, SettledOnceTypeAndSizeAreAnsweredEitherWay) {
  struct {
    std::string client;
    bool settled;
  } cases[] = {
      {"", false},
      {Bytes({IAC, WONT, TTYPE}), false},
      {Bytes({IAC, WONT, TTYPE, IAC, WONT, NAWS}), true},
      {Bytes({IAC, WILL, TTYPE, IAC, WILL, NAWS}), false},  // agreed, but not said yet
      {Bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE, IAC, WONT, TTYPE}), true},
      {Bytes({IAC, WONT, NAWS, IAC, SB, TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE}), true},
  };
  for (const auto& c : cases) {
    Session s;
    s.Feed(c.client);
    EXPECT_EQ(TelnetSettled(s.t), c.settled) << Printable(c.client);
  }
}

struct SubCase {
  const char* what;
  std::string sub;  // one whole subnegotiation, IAC SB to IAC SE
  int columns, rows;
  const char* type;
};

const SubCase SubCases[] = {
    {"NAWS 80x25", Bytes({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}), 80, 25, ""},
    {"NAWS 132x50", Bytes({IAC, SB, NAWS, 0, static_cast<char>(132), 0, 50, IAC, SE}), 132, 50, ""},
    {"NAWS with a 255 doubled", Bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 30, IAC, SE}), 255, 30, ""},
    {"NAWS 256 wide: a high byte", Bytes({IAC, SB, NAWS, 1, 0, 0, 25, IAC, SE}), 256, 25, ""},
    {"NAWS cut short: ignored", Bytes({IAC, SB, NAWS, 0, 80, 0, IAC, SE}), 0, 0, ""},
    {"TERMINAL-TYPE IS", Bytes({IAC, SB, TTYPE, 0, 's', 'y', 'n', 'c', 't', 'e', 'r', 'm', IAC, SE}), 0, 0, "syncterm"},
    {"TERMINAL-TYPE with a control byte: dropped from the name",
     Bytes({IAC, SB, TTYPE, 0, 'A', '\x1B', 'N', 'S', 'I', IAC, SE}), 0, 0, "ANSI"},
    {"TERMINAL-TYPE SEND from the client: ignored", Bytes({IAC, SB, TTYPE, 1, IAC, SE}), 0, 0, ""},
    {"an unknown option's subnegotiation: ignored", Bytes({IAC, SB, 39, 1, 2, 3, IAC, SE}), 0, 0, ""},
};

// Each subnegotiation, with data around it: the data comes through whole and
// nothing of the subnegotiation does; the size or type counts only once the
// IAC SE has arrived, at whatever byte the reads split it.
TEST(TelnetProtocol, SubnegotiationsSplitAtEveryByte) {
  for (const SubCase& c : SubCases) {
    for (size_t cut = 0; cut < c.sub.size(); ++cut) {
      Session s;
      s.Feed("ab" + c.sub.substr(0, cut));
      EXPECT_EQ(s.data, "ab") << c.what << " cut at " << cut;
      EXPECT_FALSE(s.t.size_new) << c.what << " cut at " << cut;
      EXPECT_STREQ(s.t.terminal_type, "") << c.what << " cut at " << cut;
      s.Feed(c.sub.substr(cut) + "cd");
      EXPECT_EQ(s.data, "abcd") << c.what << " cut at " << cut;
      EXPECT_EQ(s.t.columns, c.columns) << c.what;
      EXPECT_EQ(s.t.rows, c.rows) << c.what;
      EXPECT_STREQ(s.t.terminal_type, c.type) << c.what;
      EXPECT_EQ(s.answers, "") << c.what;
    }
  }
}

TEST(TelnetProtocol, AnOverlongSubnegotiationIsDroppedWholeAndDataAfterItComesThrough) {
  Session s;
  std::string sub = Bytes({IAC, SB, TTYPE, 0});
  sub += std::string(5000, 'x');
  sub += Bytes({IAC, SE});
  s.Feed(sub + "ok");
  EXPECT_EQ(s.data, "ok");
  EXPECT_STREQ(s.t.terminal_type, "");
  EXPECT_FALSE(s.t.type_answered);
}

TEST(TelnetProtocol, ACommandInsideASubnegotiationEndsItAndIsTaken) {
  Session s;
  s.Feed(Bytes({IAC, SB, NAWS, 0, 80, IAC, WILL, 34, 'z'}));
  EXPECT_EQ(s.data, "z");
  EXPECT_EQ(Printable(s.answers), Printable(Bytes({IAC, DONT, 34})));
  EXPECT_FALSE(s.t.size_new);
}

struct DataCase {
  std::string client;
  std::string data;
};

// Data bytes as the key decoder must get them, each case fed byte by byte
// from a fresh session.
const DataCase DataCases[] = {
    {"abc", "abc"},
    {Bytes({IAC, IAC}), "\xFF"},  // IAC IAC: the character 255
    {Bytes({'a', IAC, IAC, IAC, IAC, 'b'}),
     "a\xFF\xFF"
     "b"},
    {Bytes({'\r', 0}), "\r"},                        // CR NUL: Enter
    {Bytes({'\r', '\n'}), "\r"},                     // CR LF: Enter
    {Bytes({'\r', 'x'}), "\rx"},                     // a bare CR (binary mode): Enter
    {Bytes({'\r', '\r', 0, '\r', '\n'}), "\r\r\r"},  // three Enters
    {Bytes({'\r', IAC, IAC}), "\r\xFF"},
    {Bytes({'\r', IAC, '\xF1', '\n'}), "\r"},                    // a NOP between CR and LF
    {Bytes({'\n'}), "\n"},                                       // a LF alone is a key of its own
    {Bytes({0}), std::string(1, '\0')},                          // a NUL alone too
    {Bytes({IAC, '\xF1', IAC, '\xF9', IAC, '\xF6', 'k'}), "k"},  // NOP, GA, AYT: nothing
    {Bytes({IAC, '\xF4'}), "\x03"},                              // IAC IP: the client's interrupt is Ctrl-C
    {Bytes({IAC, SE, 'q'}), "q"},                                // an SE out of place
    {Bytes({'\x1B', '[', 'A'}), "\x1B[A"},                       // escape sequences pass as they are
};

TEST(TelnetProtocol, DataBytes) {
  for (const DataCase& c : DataCases) {
    Session s;
    s.Feed(c.client);
    EXPECT_EQ(Printable(s.data), Printable(c.data)) << Printable(c.client);
    EXPECT_EQ(s.answers, "") << Printable(c.client);
  }
}

std::string Escape(Session& s, const std::string& bytes) {
  std::vector<char> out(2 * bytes.size() + 1);
  size_t n = TelnetEscapeOutput(s.t, bytes.data(), bytes.size(), out.data());
  return std::string(out.data(), n);
}

TEST(TelnetProtocol, OutputDoublesEvery255AndKeepsCrAsItIsInBinary) {
  Session s;
  s.Feed(Bytes({IAC, DO, BINARY}));
  EXPECT_EQ(Printable(Escape(s,
                             "a\xFF"
                             "b\xFF\xFF")),
            Printable("a\xFF\xFF"
                      "b\xFF\xFF\xFF\xFF"));
  EXPECT_EQ(Printable(Escape(s, "x\ry\r\n")), Printable("x\ry\r\n"));
}

TEST(TelnetProtocol, OutputWithoutBinaryFollowsEveryCrWithNulOrLf) {
  Session s;
  s.Feed(Bytes({IAC, DONT, BINARY}));
  EXPECT_EQ(Printable(Escape(s, "x\ry\r\nz")), Printable(std::string("x\r\0y\r\nz", 7)));
  // A CR at the end of one write: the NUL comes before the next write's bytes.
  EXPECT_EQ(Printable(Escape(s, "a\r")), Printable("a\r"));
  EXPECT_EQ(Printable(Escape(s, "b")), Printable(std::string("\0b", 2)));
  EXPECT_EQ(Printable(Escape(s, "\r")), Printable("\r"));
  EXPECT_EQ(Printable(Escape(s, "\n")), Printable("\n"));
}

TEST(Door32, DropFiles) {
  const std::string tail = "115200\nSomeBoard 1.0\n7\nPat Sample\nNightjar\n20\n59\n1\n3\n";
  const std::string long_name(80, 'n');
  struct {
    const char* what;
    std::string text;
    DoorComm comm;
    int handle;
    std::string real_name, alias;
    long minutes_left, emulation, node;
  } cases[] = {
      {"telnet", "2\n7\n" + tail, DoorComm::Telnet, 7, "Pat Sample", "Nightjar", 59, 1, 3},
      {"telnet, CR LF lines", "2\r\n12\r\n115200\r\nB\r\n1\r\nAnn Lee\r\nann\r\n5\r\n0\r\n0\r\n2\r\n",
       DoorComm::Telnet, 12, "Ann Lee", "ann", 0, 0, 2},
      {"only the first lines", "2\r\n12\r\n115200\r\n", DoorComm::Telnet, 12, "", "", -1, -1, -1},
      {"local", "0\n0\n" + tail, DoorComm::Local, -1, "Pat Sample", "Nightjar", 59, 1, 3},
      {"blanks around the numbers", " 2 \n\t5\t\n", DoorComm::Telnet, 5, "", "", -1, -1, -1},
      {"a name longer than is kept, words for numbers", "2\n5\n\n\n\n" + long_name + "\nx\n\nlots\nANSI\none\n",
       DoorComm::Telnet, 5, long_name.substr(0, DoorNameMax), "x", -1, -1, -1},
      {"serial", "1\n3\n" + tail, DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"an unknown comm type", "3\n3\n", DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"empty", "", DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"only the comm type", "2\n", DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"a word for the handle", "2\nsocket\n", DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"a negative handle", "2\n-4\n", DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"a number and more", "2x\n4\n", DoorComm::Unusable, -1, "", "", -1, -1, -1},
      {"a huge handle", "2\n99999999999999999999\n", DoorComm::Unusable, -1, "", "", -1, -1, -1},
  };
  for (const auto& c : cases) {
    char why[160] = "";
    Door32 d = ParseDoor32(c.text.data(), c.text.size(), why, sizeof why);
    EXPECT_EQ(d.comm, c.comm) << c.what;
    EXPECT_EQ(why[0] != '\0', c.comm == DoorComm::Unusable) << c.what << ": " << why;
    if (c.comm == DoorComm::Unusable) continue;
    if (c.comm == DoorComm::Telnet) {
      EXPECT_EQ(d.handle, c.handle) << c.what;
    }
    EXPECT_EQ(d.real_name, c.real_name) << c.what;
    EXPECT_EQ(d.alias, c.alias) << c.what;
    EXPECT_EQ(d.minutes_left, c.minutes_left) << c.what;
    EXPECT_EQ(d.emulation, c.emulation) << c.what;
    EXPECT_EQ(d.node, c.node) << c.what;
  }
}

class SessionDirectory : public InTempDir {};

TEST_F(SessionDirectory, EachSessionGetsANewDirectoryOfItsOwnAndWorksInIt) {
  char why[160];
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    char name[SessionNameMax + 1];
    ASSERT_TRUE(EnterSessionDirectory(dir_.c_str(), name, sizeof name, why, sizeof why)) << why;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    ASSERT_EQ(here.rfind(dir_ + "/", 0), 0u) << here;
    EXPECT_NE(here, seen);  // three sessions in the same second: three directories
    EXPECT_GT(here, seen);  // and they sort in the order they started
    seen = here;
    EXPECT_EQ(here, dir_ + "/" + name);
    // Open to the spool's group as far as the umask lets it, never to others.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(".", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u & ~mask);
  }
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

TEST_F(SessionDirectory, AMissingDirectoryIsSaid) {
  char why[160] = "";
  char name[SessionNameMax + 1];
  EXPECT_FALSE(EnterSessionDirectory((dir_ + "/missing").c_str(), name, sizeof name, why, sizeof why));
  EXPECT_NE(std::string(why).find("missing"), std::string::npos) << why;
}

}  // namespace

namespace {

// The backend's Escape delay: longer over a network, ESCDELAY still wins.
TEST(TelnetBackendStart, EscapeDelayIsTheNetworkDefaultUnlessEscdelaySaysOtherwise) {
  struct {
    const char* escdelay;
    int expected;
  } cases[] = {{nullptr, NetworkEscDelayMilliseconds}, {"45", 45}, {"not a number", NetworkEscDelayMilliseconds}};
  const char* saved = getenv("ESCDELAY");
  std::string saved_value = saved != nullptr ? saved : "";
  for (const auto& c : cases) {
    if (c.escdelay != nullptr) {
      setenv("ESCDELAY", c.escdelay, 1);
    } else {
      unsetenv("ESCDELAY");
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);  // a client that hung up at once: the start does not wait
    TelnetBackend backend;
    char message[160];
    ASSERT_TRUE(backend.Start(pair[0], pair[0], TelnetOptions{}, message, sizeof message)) << message;
    EXPECT_EQ(backend.EscDelay(), c.expected) << (c.escdelay ? c.escdelay : "unset");
    EXPECT_TRUE(backend.BreakPending());  // the hang-up ends the run as Ctrl-C does
    EXPECT_TRUE(backend.Cp437());         // no terminal type: CP437
    backend.Finish();
    close(pair[0]);
  }
  if (saved != nullptr) {
    setenv("ESCDELAY", saved_value.c_str(), 1);
  } else {
    unsetenv("ESCDELAY");
  }
}

}  // namespace
