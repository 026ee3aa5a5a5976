#pragma once
// The telnet protocol, the server's side: what stands between the bytes a
// client sends and the key decoder, and between the renderer's bytes and the
// client. Pure: no I/O and no clock. Fed one byte at a time, in whatever
// pieces the reads deliver, it keeps its place between them.
//
// Input: commands (IAC verb), option negotiation (IAC WILL/WONT/DO/DONT
// option) and subnegotiations (IAC SB ... IAC SE, at most TelnetMaxSub
// bytes kept) are taken out; IAC IAC is the character 255; CR NUL, CR LF and
// a bare CR are one Enter (CR). IAC IP (a client's interrupt) is Ctrl-C.
// Output: every 255 is doubled; while the client has not agreed to binary,
// a CR not followed by LF goes out as CR NUL.
//
// Negotiation follows the Q method (each side of each option is NO, YES or
// waiting for an answer to our own request), so it never loops: an
// agreement is answered only when it changes the option's state, and the
// answer to our own request is not answered again. The terminal type is
// asked for once, so that no loop of requests, however it goes, brings back
// more bytes than it sends.
#include <cstddef>
#include <cstdint>

namespace Telnet {
constexpr uint8_t Se = 240, Nop = 241, Ip = 244, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255;
constexpr uint8_t Binary = 0, Echo = 1, SuppressGoAhead = 3, TerminalType = 24, Naws = 31;
constexpr uint8_t TypeIs = 0, TypeSend = 1;
}  // namespace Telnet

// Bytes of a subnegotiation kept (a longer one is dropped whole).
constexpr int TelnetMaxSub = 64;
// Characters of a terminal type kept.
constexpr int TelnetMaxType = 40;
// The most reply bytes one input byte can cause.
constexpr int TelnetMaxReply = 12;

// One side of one option.
enum class TelnetQ : uint8_t { No, Yes, WantYes };

struct TelnetState {
  uint8_t state;  // where in a command the filter stands (see telnetproto.cpp)
  uint8_t verb;   // WILL, WONT, DO or DONT awaiting its option
  bool after_cr;  // the last data byte was CR: a NUL or LF after it is part of the Enter
  uint8_t sub_length;
  bool sub_overflow;
  uint8_t sub[TelnetMaxSub];  // the subnegotiation being read, its option first
  TelnetQ us[256];            // our side of each option (WILL)
  TelnetQ him[256];           // the client's side (DO)
  int columns, rows;          // from NAWS; 0 until the client says
  bool size_new;              // a NAWS arrived since TelnetTakeSize
  char terminal_type[TelnetMaxType + 1];
  bool type_asked;     // the client was asked for its terminal type (once at most)
  bool type_answered;  // the client said its terminal type, or will not
  bool size_answered;  // the client sent its size, or will not
  bool out_cr;         // output: the last byte escaped was a CR held for what follows
};

// A filter at rest, nothing offered yet.
void TelnetReset(TelnetState& t);

// What the server says first: WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY,
// DO BINARY, DO NAWS, DO TERMINAL-TYPE. Writes them to out (at least
// TelnetOpeningBytes) and returns their number.
constexpr int TelnetOpeningBytes = 18;
int TelnetOpening(TelnetState& t, uint8_t* out);

// Takes one byte from the client. Returns the data byte it stands for
// (0..255), or -1 when it is part of a command. What the server must answer
// goes to reply (returns its length in *reply_length, at most TelnetMaxReply:
// an accepted offer and a request that follows from it).
int TelnetTakeByte(TelnetState& t, uint8_t byte, uint8_t reply[TelnetMaxReply], int* reply_length);

// True once the client has answered for its terminal type and its size, so
// the session can start with both known.
bool TelnetSettled(const TelnetState& t);

// Escapes length bytes for the client into out, which holds at least
// 2 * length + 1 bytes. Returns the number written.
size_t TelnetEscapeOutput(TelnetState& t, const char* bytes, size_t length, char* out);
