#include "backends/telnet/telnetproto.h"

#include <cstring>

namespace {

// Where in a command the filter stands.
enum State : uint8_t {
  Data,    // plain data
  Iac,     // after IAC
  Option,  // after IAC WILL/WONT/DO/DONT: the option comes next
  Sub,     // inside IAC SB ... (its bytes kept in sub)
  SubIac,  // after an IAC inside a subnegotiation
};

// What this server does on its side, and asks the client to do on its side.
// Everything else is refused. The terminal type is asked for once: after
// that an offer of TERMINAL-TYPE is refused, so that a client turning it on
// and off is not asked again each time (each turn would bring back the
// request and the question, twice the bytes of the turn).
bool WeOffer(uint8_t option) {
  return option == Telnet::Binary || option == Telnet::Echo || option == Telnet::SuppressGoAhead;
}
bool WeAsk(const TelnetState& t, uint8_t option) {
  if (option == Telnet::TerminalType) return !t.type_asked;
  return option == Telnet::Binary || option == Telnet::SuppressGoAhead || option == Telnet::Naws;
}

struct Reply {
  uint8_t* bytes;
  int* length;
  void Add(uint8_t b) { bytes[(*length)++] = b; }
  void Command(uint8_t verb, uint8_t option) {
    Add(Telnet::Iac);
    Add(verb);
    Add(option);
  }
};

// The client's side of an option has just become YES or NO.
void HimEnabled(TelnetState& t, uint8_t option, Reply& reply) {
  if (option == Telnet::TerminalType) {
    static constexpr uint8_t send[] = {Telnet::Iac,      Telnet::Sb,  Telnet::TerminalType,
                                       Telnet::TypeSend, Telnet::Iac, Telnet::Se};
    for (uint8_t b : send) reply.Add(b);
    t.type_asked = true;
  }
}
void HimDisabled(TelnetState& t, uint8_t option) {
  if (option == Telnet::TerminalType) t.type_answered = true;
  if (option == Telnet::Naws) t.size_answered = true;
}

void Negotiate(TelnetState& t, uint8_t verb, uint8_t option, Reply& reply) {
  bool him = verb == Telnet::Will || verb == Telnet::Wont;
  bool yes = verb == Telnet::Will || verb == Telnet::Do;
  TelnetQ& q = him ? t.him[option] : t.us[option];
  bool agree = him ? WeAsk(t, option) : WeOffer(option);
  uint8_t accept = him ? Telnet::Do : Telnet::Will;
  uint8_t refuse = him ? Telnet::Dont : Telnet::Wont;
  TelnetQ before = q;
  if (yes) {
    if (q == TelnetQ::No) {
      q = agree ? TelnetQ::Yes : TelnetQ::No;
      reply.Command(agree ? accept : refuse, option);
    } else if (q == TelnetQ::WantYes) {
      q = TelnetQ::Yes;
    }
  } else {
    if (q == TelnetQ::Yes) reply.Command(refuse, option);
    q = TelnetQ::No;
  }
  if (!him || q == before) return;
  if (q == TelnetQ::Yes) HimEnabled(t, option, reply);
  if (q == TelnetQ::No) HimDisabled(t, option);
}

// A whole subnegotiation arrived: its option is sub[0].
void TakeSub(TelnetState& t) {
  if (t.sub_overflow || t.sub_length == 0) return;
  const uint8_t* s = t.sub;
  if (s[0] == Telnet::Naws && t.sub_length == 5) {
    t.columns = s[1] << 8 | s[2];
    t.rows = s[3] << 8 | s[4];
    t.size_new = true;
    t.size_answered = true;
  } else if (s[0] == Telnet::TerminalType && t.sub_length >= 2 && s[1] == Telnet::TypeIs) {
    int n = 0;
    for (int i = 2; i < t.sub_length && n < TelnetMaxType; ++i) {
      if (s[i] > 32 && s[i] < 127) t.terminal_type[n++] = static_cast<char>(s[i]);
    }
    t.terminal_type[n] = '\0';
    t.type_answered = true;
  }
}

// The byte after an IAC, outside a subnegotiation or ending one.
int Command(TelnetState& t, uint8_t byte) {
  t.state = Data;
  switch (byte) {
    case Telnet::Iac: return Telnet::Iac;  // IAC IAC: the character 255
    case Telnet::Will:
    case Telnet::Wont:
    case Telnet::Do:
    case Telnet::Dont:
      t.verb = byte;
      t.state = Option;
      return -1;
    case Telnet::Sb:
      t.sub_length = 0;
      t.sub_overflow = false;
      t.state = Sub;
      return -1;
    case Telnet::Ip: return 3;  // the client's interrupt: Ctrl-C
    default: return -1;         // NOP, GA, DM, AYT, SE out of place, ...: nothing to do
  }
}

// The byte after an IAC, anywhere: a data byte (IAC IAC) also ends a CR's
// Enter.
int AfterIac(TelnetState& t, uint8_t byte) {
  int data = Command(t, byte);
  if (data >= 0) t.after_cr = false;
  return data;
}

// A byte of a subnegotiation: kept while there is room.
void KeepSubByte(TelnetState& t, uint8_t byte) {
  if (t.sub_length < TelnetMaxSub) {
    t.sub[t.sub_length++] = byte;
  } else {
    t.sub_overflow = true;
  }
}

}  // namespace

void TelnetReset(TelnetState& t) { std::memset(&t, 0, sizeof t); }

int TelnetOpening(TelnetState& t, uint8_t* out) {
  static constexpr uint8_t offer[] = {Telnet::Echo, Telnet::SuppressGoAhead, Telnet::Binary};
  static constexpr uint8_t ask[] = {Telnet::Binary, Telnet::Naws, Telnet::TerminalType};
  static_assert(3 * (sizeof offer + sizeof ask) == TelnetOpeningBytes, "the opening's length");
  int n = 0;
  Reply r{out, &n};
  for (uint8_t o : offer) {
    t.us[o] = TelnetQ::WantYes;
    r.Command(Telnet::Will, o);
  }
  for (uint8_t o : ask) {
    t.him[o] = TelnetQ::WantYes;
    r.Command(Telnet::Do, o);
  }
  return n;
}

int TelnetTakeByte(TelnetState& t, uint8_t byte, uint8_t reply[TelnetMaxReply], int* reply_length) {
  *reply_length = 0;
  Reply r{reply, reply_length};
  switch (t.state) {
    case Data:
      if (byte == Telnet::Iac) {
        t.state = Iac;
        return -1;
      }
      if (t.after_cr && (byte == 0 || byte == '\n')) {
        t.after_cr = false;  // the rest of CR NUL or CR LF
        return -1;
      }
      t.after_cr = byte == '\r';
      return byte;
    case Iac: return AfterIac(t, byte);
    case Option:
      t.state = Data;
      Negotiate(t, t.verb, byte, r);
      return -1;
    case Sub:
      if (byte == Telnet::Iac) {
        t.state = SubIac;
      } else {
        KeepSubByte(t, byte);
      }
      return -1;
    case SubIac:
      if (byte == Telnet::Iac) {
        t.state = Sub;
        KeepSubByte(t, byte);  // IAC IAC: a 255 in the subnegotiation
        return -1;
      }
      if (byte == Telnet::Se) {
        t.state = Data;
        TakeSub(t);
        return -1;
      }
      // Any other command ends the subnegotiation unfinished (it is
      // dropped) and is taken as the command it is.
      return AfterIac(t, byte);
  }
  t.state = Data;
  return -1;
}

bool TelnetSettled(const TelnetState& t) { return t.type_answered && t.size_answered; }

size_t TelnetEscapeOutput(TelnetState& t, const char* bytes, size_t length, char* out) {
  bool binary = t.us[Telnet::Binary] == TelnetQ::Yes;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (t.out_cr && !binary && b != '\n') out[n++] = '\0';
    t.out_cr = b == '\r';
    out[n++] = static_cast<char>(b);
    if (b == Telnet::Iac) out[n++] = static_cast<char>(Telnet::Iac);
  }
  return n;
}
