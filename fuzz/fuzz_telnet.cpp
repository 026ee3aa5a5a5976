// Fuzzes the telnet protocol filter with commands, subnegotiations and data
// mixed, and its output escaping with arbitrary bytes.
//
// Input: a sequence of pieces, each a header byte and what it needs:
//   0x00-0x3F: that many data bytes follow (a 255 among them goes on the
//              wire as IAC IAC);
//   0x40-0x7F: a negotiation: the low two bits choose WILL, WONT, DO or
//              DONT, the next byte is the option;
//   0x80-0xBF: a two-byte command (NOP, DM, BRK, AO, AYT, EC, EL, GA, or
//              an SE out of place), chosen by the low bits;
//   0xC0-0xFF: a subnegotiation: the next byte is its option, the low six
//              bits (times three) its length, its bytes follow (255 doubled
//              on the wire); with bit 5 of the option byte set it is cut
//              short by a negotiation instead of IAC SE.
// The wire bytes are fed to the filter one at a time. Checked:
// - what reaches the key decoder is exactly the data bytes, with a NUL or
//   LF after a CR taken out: no byte of a command or subnegotiation ever
//   gets through;
// - every answer is a whole command (IAC verb option, or the terminal-type
//   request), and at most TelnetMaxReply bytes;
// - the terminal type is asked for once at most, and all the answers come
//   to no more than one command for each negotiation sent, and that request:
//   no loop of negotiations brings back more than it costs;
// - the data escaped for output holds no lone 255, without binary no CR
//   that is followed by neither LF nor NUL, and reads back as the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/telnet/telnetproto.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_telnet: %s\n", what);
    std::abort();
  }
}

// Returns the number of terminal-type requests among the answer's commands.
int CheckAnswer(const uint8_t* reply, int n) {
  Check(n >= 0 && n <= TelnetMaxReply, "answer too long");
  int i = 0, requests = 0;
  while (i < n) {
    Check(reply[i] == Telnet::Iac && i + 1 < n, "answer is not a command");
    uint8_t verb = reply[i + 1];
    if (verb == Telnet::Sb) {
      static constexpr uint8_t send[] = {Telnet::Iac,      Telnet::Sb,  Telnet::TerminalType,
                                         Telnet::TypeSend, Telnet::Iac, Telnet::Se};
      Check(n - i >= 6 && std::memcmp(reply + i, send, 6) == 0, "a subnegotiation answer other than SEND");
      i += 6;
      ++requests;
    } else {
      Check(verb >= Telnet::Will && verb <= Telnet::Dont && i + 2 < n, "answer is not a negotiation");
      i += 3;
    }
  }
  return requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string wire, expected, plain;
  size_t negotiations = 0;
  bool after_cr = false;
  auto add_data = [&](uint8_t b) {
    plain += static_cast<char>(b);
    wire += static_cast<char>(b);
    if (b == Telnet::Iac) wire += static_cast<char>(b);
    if (!(after_cr && (b == 0 || b == '\n'))) {
      expected += static_cast<char>(b);
      after_cr = b == '\r';
    } else {
      after_cr = false;
    }
  };
  static constexpr uint8_t two_byte[] = {241, 242, 243, 245, 246, 247, 248, 249, Telnet::Se};
  size_t i = 0;
  while (i < size) {
    uint8_t h = data[i++];
    if (h < 0x40) {
      for (int k = 0; k < h && i < size; ++k) add_data(data[i++]);
    } else if (h < 0x80) {
      if (i >= size) break;
      wire += static_cast<char>(Telnet::Iac);
      wire += static_cast<char>(Telnet::Will + (h & 3));
      wire += static_cast<char>(data[i++]);
      ++negotiations;
    } else if (h < 0xC0) {
      wire += static_cast<char>(Telnet::Iac);
      wire += static_cast<char>(two_byte[(h & 0x3F) % sizeof two_byte]);
    } else {
      if (i >= size) break;
      uint8_t option = data[i++];
      int length = (h & 0x3F) * 3;
      wire += static_cast<char>(Telnet::Iac);
      wire += static_cast<char>(Telnet::Sb);
      wire += static_cast<char>(option);
      if (option == Telnet::Iac) wire += static_cast<char>(option);  // doubled there too
      for (int k = 0; k < length && i < size; ++k) {
        wire += static_cast<char>(data[i]);
        if (data[i] == Telnet::Iac) wire += static_cast<char>(Telnet::Iac);
        ++i;
      }
      wire += static_cast<char>(Telnet::Iac);
      if (option & 0x20) {
        wire += static_cast<char>(Telnet::Will);
        wire += static_cast<char>(option);
        ++negotiations;
      } else {
        wire += static_cast<char>(Telnet::Se);
      }
    }
  }

  TelnetState t;
  TelnetReset(t);
  uint8_t opening[TelnetOpeningBytes];
  TelnetOpening(t, opening);
  std::string got;
  size_t answered = 0, asked = 0;
  for (char c : wire) {
    uint8_t reply[TelnetMaxReply];
    int n = -1;
    int d = TelnetTakeByte(t, static_cast<uint8_t>(c), reply, &n);
    asked += static_cast<size_t>(CheckAnswer(reply, n));
    answered += static_cast<size_t>(n);
    Check(d >= -1 && d <= 255, "data out of range");
    if (d >= 0) got += static_cast<char>(d);
    Check(std::strlen(t.terminal_type) <= TelnetMaxType, "terminal type too long");
    Check(t.sub_length <= TelnetMaxSub, "subnegotiation past its bound");
  }
  Check(got == expected, "what reached the key decoder is not the data sent");
  Check(asked <= 1, "the terminal type asked for more than once");
  Check(answered <= 3 * negotiations + 6, "more answers than negotiations");

  // Output: the plain data escaped, in two pieces, then read back.
  std::string out(2 * plain.size() + 2, '\0');
  size_t cut = plain.size() / 2;
  size_t n = TelnetEscapeOutput(t, plain.data(), cut, &out[0]);
  n += TelnetEscapeOutput(t, plain.data() + cut, plain.size() - cut, &out[n]);
  out.resize(n);
  bool binary = t.us[Telnet::Binary] == TelnetQ::Yes;
  std::string back;
  for (size_t k = 0; k < out.size(); ++k) {
    uint8_t b = static_cast<uint8_t>(out[k]);
    if (b == Telnet::Iac) {
      Check(k + 1 < out.size() && static_cast<uint8_t>(out[k + 1]) == Telnet::Iac, "a lone 255 in the output");
      ++k;
    }
    back += static_cast<char>(b);
    if (!binary && b == '\r' && k + 1 < out.size() && out[k + 1] != '\n') {
      // Without binary a CR not followed by LF is followed by a NUL of its own.
      Check(out[k + 1] == '\0', "a bare CR in the output without binary");
      ++k;
    }
  }
  Check(back == plain, "the escaped output does not read back as the data");
  return 0;
}
