#pragma once
// The keyboard side of a terminal: turns the bytes a terminal sends into the
// key codes ReadKey hands on, as a PC keyboard reports them. A key with a
// character is that character (CP437); a key without one is 0 and then its
// scan code. Pure: no I/O and no clock. It is fed one byte at a time, in
// whatever pieces the reads deliver, and keeps its place between them; all
// it needs from outside is the news that time passed with nothing more
// arriving: after an ESC (KeyDecoderAwaitsDelay), or inside a sequence that
// broke off (KeyDecoderInSequence).
#include <cstdint>

// Ctrl-C (byte 3): the terminal's Ctrl-Break.
constexpr int16_t KeyCodeBreak = -1;

// The most codes one byte or one delay can complete.
constexpr int KeyDecodeMaxCodes = 4;

// PC scan codes of the keys without a character.
namespace Scan {
constexpr int16_t F1 = 59, F10 = 68, F11 = 133, F12 = 134;
constexpr int16_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81,
                  Ins = 82, Del = 83;
constexpr int16_t ShiftTab = 15, CtrlTwo = 3;
constexpr int16_t AltEsc = 1, AltBackspace = 14, AltEnter = 28, AltTab = 165;
}  // namespace Scan

// A terminal's answer to a query: a control sequence no key sends (one with a
// private marker '?', '>' or '=', an intermediate '$', the final 'c' or 'n',
// or a cursor position report: two parameters and 'R'), a device control string (ESC P ... ST) or an operating system
// command (ESC ] ... BEL or ST). None of its bytes becomes a key: the
// decoder holds the last one complete, for the caller to take with
// KeyDecoderTakeReply after each byte.
enum class ReplyKind : uint8_t { None, Csi, Dcs, Osc };

constexpr int ReplyMaxParams = 8;
constexpr int ReplyMaxText = 120;

// No reply a terminal gives is longer than this: a string that runs on past
// it is no reply, and is swallowed to its end all the same (its terminator,
// CAN or SUB, an ESC that begins something else, or its deadline), so that
// none of its bytes is ever a key. Alt-P, Alt-], Alt-_, Alt-^ and Alt-X
// begin a string: what is typed after one of them comes through after a
// pause (see KeyDecoderInSequence).
constexpr int StringMaxBytes = 256;

struct TerminalReply {
  ReplyKind kind;
  uint8_t marker;        // CSI: the private marker ('?', '>', '=', '<'), or 0
  uint8_t intermediate;  // CSI: the last intermediate byte ('$' of DECRPM), or 0
  uint8_t final;         // CSI: the final byte
  uint8_t param_count;   // CSI: parameters (only the first ReplyMaxParams kept)
  uint16_t params[ReplyMaxParams];
  uint8_t length;        // DCS, OSC: bytes of text (longer strings are cut)
  char text[ReplyMaxText];  // DCS, OSC: what stands between ESC P / ESC ] and the terminator
};

struct KeyDecoder {
  uint8_t state;         // where in a sequence the decoder stands (see keydecode.cpp)
  bool cp437;            // bytes 128-255 are CP437 characters, not UTF-8
  bool drop;             // the sequence or character being read is swallowed whole
  uint8_t utf8_left;     // continuation bytes still to come
  uint8_t utf8_length;   // bytes of the character being read
  uint8_t skip_left;     // bytes of a mouse report still to swallow
  uint8_t string_state;  // the string an ESC interrupted (inside DCS, OSC or an ignored string)
  uint16_t string_bytes;  // bytes of the string so far, up to one past StringMaxBytes (no reply then)
  bool subparams;        // the sequence has ':' sub-parameters
  bool reply_ready;      // reply holds a complete reply not yet taken
  TerminalReply seq;     // the sequence or string being read
  TerminalReply reply;   // the last complete reply
  uint32_t utf8_value;
};

// A decoder at rest. cp437: the terminal's character set is CP437 (bytes
// 128-255 are characters as they stand); otherwise input is UTF-8.
void KeyDecoderReset(KeyDecoder& d, bool cp437);

// Takes one byte. The key codes it completes go to out, in order; returns
// their number (0..KeyDecodeMaxCodes). KeyCodeBreak stands for Ctrl-C.
int KeyDecodeByte(KeyDecoder& d, uint8_t byte, int16_t out[KeyDecodeMaxCodes]);

// True while an ESC (ESC ESC, or an ESC inside a string) waits to learn
// whether anything follows: then the caller tells the decoder, with
// KeyDecodeDelayPassed, once the ESC delay has passed without a further byte.
bool KeyDecoderAwaitsDelay(const KeyDecoder& d);

// The ESC delay passed with nothing after the ESC: a lone ESC is the Escape
// key (27). Returns the number of codes put into out.
int KeyDecodeDelayPassed(KeyDecoder& d, int16_t out[KeyDecodeMaxCodes]);

// True while a sequence (ESC [, ESC O) or a string (ESC P, ESC ], ESC _,
// ESC ^, ESC X) has begun and is not complete. Terminals send the bytes of a
// key or a reply together, so one that stops in the middle was cut off (or
// was a key like Alt-P, that only looks like a beginning): the caller gives it
// a deadline from its last byte and, once that passes with nothing more
// arriving, calls KeyDecodeSequenceDeadlinePassed.
bool KeyDecoderInSequence(const KeyDecoder& d);

// The unfinished sequence's deadline passed: what it collected is dropped,
// never typed and never Escape, and the next byte is decoded afresh.
void KeyDecodeSequenceDeadlinePassed(KeyDecoder& d);

// True, once, when the byte just decoded completed a reply; it is copied to out.
bool KeyDecoderTakeReply(KeyDecoder& d, TerminalReply& out);
