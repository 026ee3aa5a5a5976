#include "backends/vt/keydecode.h"

#include <array>

#include "console/cp437.h"

// The bytes a terminal sends for a key follow the VT grammar: a plain byte, an
// ESC on its own, ESC and one character (Alt and that key), or a control
// sequence: ESC [ (CSI) with parameter bytes 0x30-0x3F, intermediate bytes
// 0x20-0x2F and one final byte 0x40-0x7E, or ESC O (SS3) and one final byte.
// Every sequence is read whole, and only the ones named in the tables below
// become keys; all others (modified keys, mouse reports, focus events, keys we
// do not know) are swallowed, so none of their bytes is ever taken as a typed
// character or as Escape. A terminal's answers to queries are sequences of
// their own kinds, and strings: ESC P (DCS) and ESC ] (OSC) up to ST (ESC \)
// or, for OSC, BEL; ESC _ (APC), ESC ^ (PM) and ESC X (SOS) likewise. They are
// swallowed too, and the replies are kept for the caller (KeyDecoderTakeReply).
// A sequence or string that stops in the middle is given up when the
// caller's deadline for it passes (KeyDecodeSequenceDeadlinePassed): its
// bytes so far are dropped and decoding starts afresh, so that text typed
// after a cut-off sequence, or after Alt and a key that begins a string, is
// typed.

namespace {

enum State : uint8_t {
  Ground,     // between keys
  Esc,        // an ESC, and nothing after it yet
  EscEsc,     // ESC ESC: Alt and Escape, Alt and a sequence, or Escape and a reply
  Csi,        // inside ESC [
  Ss3,        // inside ESC O
  LinuxFn,    // ESC [ [: the Linux console's F1-F5, one letter to come
  Skip,       // ESC [ M: a mouse report, three bytes to come
  Utf8,       // inside a UTF-8 character
  Dcs,        // inside ESC P ... ST
  Osc,        // inside ESC ] ... BEL or ST
  Ignored,    // inside ESC _, ESC ^ or ESC X ... ST
  StringEsc,  // an ESC inside one of those strings: ST if a backslash follows
};

struct Emit {
  int16_t* out;
  int n;
  void Key(int16_t code) { out[n++] = code; }
  void Extended(int16_t scan) {
    out[n++] = 0;
    out[n++] = scan;
  }
};

// Alt and a key that types an ASCII character: the PC scan code that Alt and
// that key give (letters in either case, shifted symbols as their key), or 0
// where the key has none; those are swallowed.
constexpr std::array<uint8_t, 128> MakeAltScanTable() {
  std::array<uint8_t, 128> t{};
  const char* rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
  const uint8_t first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != '\0'; ++i) {
      char c = rows[r][i];
      t[static_cast<uint8_t>(c)] = static_cast<uint8_t>(first[r] + i);
      if (c >= 'a' && c <= 'z') t[static_cast<uint8_t>(c - 'a' + 'A')] = static_cast<uint8_t>(first[r] + i);
    }
  }
  t['\\'] = 43;
  const char* digits = "1234567890-=";
  const char* shifted = "!@#$%^&*()_+";
  for (int i = 0; digits[i] != '\0'; ++i) {
    t[static_cast<uint8_t>(digits[i])] = static_cast<uint8_t>(120 + i);
    t[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(120 + i);
  }
  const char* plain = "[];'`\\,./";
  const char* upper = "{}:\"~|<>?";
  for (int i = 0; plain[i] != '\0'; ++i) t[static_cast<uint8_t>(upper[i])] = t[static_cast<uint8_t>(plain[i])];
  return t;
}
constexpr std::array<uint8_t, 128> AltScanTable = MakeAltScanTable();

// ESC [ n ~ : the key of parameter n (VT220 and xterm; 7 and 8 as rxvt sends
// Home and End).
constexpr int16_t TildeKeys[] = {
    0,          Scan::Home, Scan::Ins,  Scan::Del,  Scan::End, Scan::PgUp, Scan::PgDn, Scan::Home, Scan::End,
    0,          0,          Scan::F1,   Scan::F1 + 1, Scan::F1 + 2, Scan::F1 + 3, Scan::F1 + 4, 0,
    Scan::F1 + 5, Scan::F1 + 6, Scan::F1 + 7, Scan::F1 + 8, Scan::F10, 0, Scan::F11, Scan::F12,
};

// ESC [ letter and ESC O letter: cursor keys, Home/End, F1-F4, back-tab.
int16_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return Scan::Up;
    case 'B': return Scan::Down;
    case 'C': return Scan::Right;
    case 'D': return Scan::Left;
    case 'H': return Scan::Home;
    case 'F': return Scan::End;
    case 'P': return Scan::F1;
    case 'Q': return Scan::F1 + 1;
    case 'R': return Scan::F1 + 2;
    case 'S': return Scan::F1 + 3;
    case 'Z': return Scan::ShiftTab;
    default: return 0;
  }
}

// ESC O and a keypad key in application keypad mode: the character it types.
uint8_t KeypadCharacter(uint8_t final) {
  if (final >= 'j' && final <= 'y') return static_cast<uint8_t>("*+,-./0123456789"[final - 'j']);
  if (final == 'M') return 13;
  if (final == 'X') return '=';
  return 0;
}

void StartSequence(KeyDecoder& d, uint8_t state, bool drop) {
  d.state = state;
  d.drop = drop;
  d.subparams = false;
  d.string_bytes = 0;
  d.seq = TerminalReply{};
}

// A parameter byte of CSI or SS3 (0x30-0x3F).
void TakeParameterByte(KeyDecoder& d, uint8_t b) {
  TerminalReply& q = d.seq;
  if (b >= '0' && b <= '9') {
    if (q.param_count == 0) q.param_count = 1;
    int i = q.param_count - 1;
    if (i < ReplyMaxParams) {
      unsigned v = q.params[i] * 10u + (b - '0');
      q.params[i] = static_cast<uint16_t>(v > 9999 ? 9999 : v);
    }
  } else if (b == ';') {
    if (q.param_count == 0) q.param_count = 1;  // an empty first parameter
    if (q.param_count < 255) ++q.param_count;
  } else if (b == ':') {
    d.subparams = true;
  } else if (q.param_count == 0 && q.marker == 0) {
    q.marker = b;  // a private marker '<' '=' '>' '?'
  } else {
    d.subparams = true;  // a marker out of place: no key has one
  }
}

// A sequence whose parameters say "with a modifier" names no plain key.
bool Modified(const KeyDecoder& d) {
  const TerminalReply& q = d.seq;
  if (q.marker != 0 || q.intermediate != 0 || d.subparams || q.param_count > 2) return true;
  return q.param_count == 2 && q.params[1] > 1;
}

// A CSI sequence that answers a query rather than naming a key: the cursor
// position report (CSI row ; column R) among them, which only a modified F3
// would also look like (and modified keys are no keys here).
bool IsReply(const TerminalReply& q) {
  return (q.marker != 0 && q.marker != '<') || q.intermediate == '$' || q.final == 'c' || q.final == 'n' ||
         (q.final == 'R' && q.param_count == 2);
}

void CompleteReply(KeyDecoder& d, ReplyKind kind) {
  d.seq.kind = kind;
  d.reply = d.seq;
  d.reply_ready = true;
}

void StartString(KeyDecoder& d, uint8_t state) {
  StartSequence(d, state, true);
}

void EmitExtended(KeyDecoder& d, Emit& e, int16_t scan) {
  if (scan != 0 && !d.drop) e.Extended(scan);
}

bool StepGround(KeyDecoder& d, uint8_t b, Emit& e) {
  if (b == 0x1B) {
    d.state = Esc;
    return true;
  }
  if (b < 0x80) {
    switch (b) {
      case 0:
        e.Extended(Scan::CtrlTwo);  // Ctrl-@: as the PC keyboard gives Ctrl-2
        break;
      case 3:
        e.Key(KeyCodeBreak);
        break;
      case 0x7F:
        e.Key(8);  // most terminals send DEL for Backspace
        break;
      default:
        e.Key(b);  // CR is Enter, BS is Backspace, the other controls stay as they are
    }
    return true;
  }
  if (d.cp437) {
    e.Key(b);
    return true;
  }
  if (b >= 0xC2 && b <= 0xF4) {
    d.state = Utf8;
    d.drop = false;
    d.utf8_length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    d.utf8_left = static_cast<uint8_t>(d.utf8_length - 1);
    d.utf8_value = b & (b < 0xE0 ? 0x1Fu : b < 0xF0 ? 0x0Fu : 0x07u);
  }
  return true;  // a stray continuation byte or an invalid lead byte is dropped
}

bool StepEsc(KeyDecoder& d, uint8_t b, Emit& e) {
  d.state = Ground;
  switch (b) {
    case '[':
      StartSequence(d, Csi, false);
      return true;
    case 'O':
      StartSequence(d, Ss3, false);
      return true;
    case 'P':
      StartString(d, Dcs);
      return true;
    case ']':
      StartString(d, Osc);
      return true;
    case '_':
    case '^':
    case 'X':
      StartString(d, Ignored);
      return true;
    case 0x1B:
      d.state = EscEsc;
      return true;
    case 3:
      e.Key(KeyCodeBreak);
      return true;
    case 13:
      e.Extended(Scan::AltEnter);
      return true;
    case 8:
    case 0x7F:
      e.Extended(Scan::AltBackspace);
      return true;
    case 9:
      e.Extended(Scan::AltTab);
      return true;
    default:
      break;
  }
  if (b < 0x20) return true;  // Alt and another control key: swallowed
  if (b < 0x80) {
    if (AltScanTable[b] != 0) e.Extended(AltScanTable[b]);
    return true;
  }
  // Alt and a character beyond ASCII: swallowed whole.
  if (!d.cp437 && b >= 0xC2 && b <= 0xF4) {
    StepGround(d, b, e);
    d.drop = true;
  }
  return true;
}

bool StepEscEsc(KeyDecoder& d, uint8_t b, Emit& e) {
  switch (b) {
    case '[':
      StartSequence(d, Csi, true);  // Alt and a cursor or function key, or Escape and a reply
      return true;
    case 'O':
      StartSequence(d, Ss3, true);
      return true;
    case 'P':
    case ']':
      // Escape, and then a terminal's reply (a string no key sends).
      e.Key(27);
      StartString(d, b == 'P' ? Dcs : Osc);
      return true;
    case 3:
      d.state = Ground;
      e.Key(KeyCodeBreak);
      return true;
    case 0x1B:
      e.Extended(Scan::AltEsc);
      d.state = Esc;
      return true;
    default:
      e.Extended(Scan::AltEsc);
      d.state = Ground;
      return false;
  }
}

bool StepCsi(KeyDecoder& d, uint8_t b, Emit& e) {
  if (b >= 0x30 && b <= 0x3F) {
    TakeParameterByte(d, b);
    return true;
  }
  if (b >= 0x20 && b <= 0x2F) {
    d.seq.intermediate = b;
    return true;
  }
  if (b < 0x40 || b > 0x7E) {
    d.state = Ground;  // not part of any sequence: the sequence so far is dropped
    return false;
  }
  d.state = Ground;
  d.seq.final = b;
  if (IsReply(d.seq)) {
    // After ESC ESC: no key's sequence is a reply, so the first ESC was
    // Escape, pressed just before the terminal answered (a frame's report).
    if (d.drop) e.Key(27);
    CompleteReply(d, ReplyKind::Csi);
    return true;
  }
  bool bare = d.seq.param_count == 0 && d.seq.marker == 0 && d.seq.intermediate == 0 && !d.subparams;
  if (b == '[' && bare) {
    d.state = LinuxFn;
  } else if (b == 'M' && bare) {
    d.state = Skip;
    d.skip_left = 3;
  } else if (!Modified(d)) {
    if (b == '~') {
      if (d.seq.params[0] < sizeof TildeKeys / sizeof TildeKeys[0]) EmitExtended(d, e, TildeKeys[d.seq.params[0]]);
    } else if (d.seq.params[0] <= 1) {
      EmitExtended(d, e, LetterKey(b));
    }
  }
  return true;
}

bool StepSs3(KeyDecoder& d, uint8_t b, Emit& e) {
  if (b >= 0x30 && b <= 0x3F) {
    TakeParameterByte(d, b);
    return true;
  }
  if (b < 0x40 || b > 0x7E) {
    d.state = Ground;
    return false;
  }
  d.state = Ground;
  bool plain = !Modified(d) && d.seq.param_count <= 1 && d.seq.params[0] <= 1;
  if (!plain || d.drop) return true;
  if (uint8_t c = KeypadCharacter(b)) {
    e.Key(c);
  } else {
    EmitExtended(d, e, b == 'Z' ? 0 : LetterKey(b));
  }
  return true;
}

bool StepLinuxFn(KeyDecoder& d, uint8_t b, Emit& e) {
  if (b < 0x20 || b > 0x7E) {
    d.state = Ground;
    return false;
  }
  d.state = Ground;
  if (b >= 'A' && b <= 'E') EmitExtended(d, e, static_cast<int16_t>(Scan::F1 + (b - 'A')));
  return true;
}

bool StepSkip(KeyDecoder& d, uint8_t b) {
  if (b < 0x20) {
    d.state = Ground;
    return false;
  }
  if (--d.skip_left == 0) d.state = Ground;
  return true;
}

bool StepUtf8(KeyDecoder& d, uint8_t b, Emit& e) {
  if ((b & 0xC0) != 0x80) {
    d.state = Ground;  // the character broke off: drop it
    return false;
  }
  d.utf8_value = (d.utf8_value << 6) | (b & 0x3Fu);
  if (--d.utf8_left != 0) return true;
  d.state = Ground;
  static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  uint32_t u = d.utf8_value;
  if (u < Least[d.utf8_length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return true;
  // Only characters that CP437 shows as a printable byte are typed (a
  // common one it lacks as its nearest: ł as l, curly quotes as straight
  // ones); one that CP437 keeps at a control code (the smiley at 1, the
  // arrows at 24-27, the house at 127) would act as that control key, so it
  // is dropped like any character CP437 does not have.
  int c = UnicodeToCp437Nearest(u);
  if (!d.drop && ((c >= 32 && c < 127) || (c >= 128 && c <= 255))) e.Key(static_cast<int16_t>(c));
  return true;
}

// A string whose text ran past StringMaxBytes: no reply, only swallowed.
bool Overlong(const KeyDecoder& d) { return d.string_bytes > StringMaxBytes; }

void CompleteString(KeyDecoder& d, uint8_t string) {
  d.state = Ground;
  if (Overlong(d)) return;
  if (string == Dcs) CompleteReply(d, ReplyKind::Dcs);
  if (string == Osc) CompleteReply(d, ReplyKind::Osc);
}

// Inside a string: everything up to its terminator is swallowed; DCS and
// OSC text is kept (cut at ReplyMaxText) for the reply. CAN and SUB cancel
// the string, as they cancel any sequence.
bool StepString(KeyDecoder& d, uint8_t b) {
  if (b == 0x1B) {
    d.string_state = d.state;
    d.state = StringEsc;
    return true;
  }
  if (b == 0x18 || b == 0x1A) {
    d.state = Ground;
    return true;
  }
  if (b == 0x07 && d.state == Osc) {
    CompleteString(d, Osc);
    return true;
  }
  if (!Overlong(d)) ++d.string_bytes;
  if (d.state != Ignored && d.seq.length < ReplyMaxText) d.seq.text[d.seq.length++] = static_cast<char>(b);
  return true;
}

bool StepStringEsc(KeyDecoder& d, uint8_t b) {
  if (b == '\\') {
    CompleteString(d, d.string_state);
    return true;
  }
  // Any other ESC ends the string unfinished and begins a sequence of its own.
  d.state = Esc;
  return false;
}

}  // namespace

void KeyDecoderReset(KeyDecoder& d, bool cp437) {
  d = KeyDecoder{};
  d.state = Ground;
  d.cp437 = cp437;
}

int KeyDecodeByte(KeyDecoder& d, uint8_t byte, int16_t out[KeyDecodeMaxCodes]) {
  Emit e{out, 0};
  // A byte that cannot continue the sequence in hand ends it and is taken
  // afresh; that happens at most once per byte.
  for (int pass = 0; pass < 2; ++pass) {
    bool taken = true;
    switch (d.state) {
      case Ground: taken = StepGround(d, byte, e); break;
      case Esc: taken = StepEsc(d, byte, e); break;
      case EscEsc: taken = StepEscEsc(d, byte, e); break;
      case Csi: taken = StepCsi(d, byte, e); break;
      case Ss3: taken = StepSs3(d, byte, e); break;
      case LinuxFn: taken = StepLinuxFn(d, byte, e); break;
      case Skip: taken = StepSkip(d, byte); break;
      case Utf8: taken = StepUtf8(d, byte, e); break;
      case Dcs:
      case Osc:
      case Ignored: taken = StepString(d, byte); break;
      case StringEsc: taken = StepStringEsc(d, byte); break;
      default: d.state = Ground; taken = false; break;
    }
    if (taken) break;
  }
  return e.n;
}

bool KeyDecoderAwaitsDelay(const KeyDecoder& d) { return d.state == Esc || d.state == EscEsc || d.state == StringEsc; }

int KeyDecodeDelayPassed(KeyDecoder& d, int16_t out[KeyDecodeMaxCodes]) {
  Emit e{out, 0};
  if (d.state == Esc || d.state == StringEsc) {
    // An ESC inside a string that nothing followed: no terminal ends a
    // string that way, so it is the Escape key, and the string is dropped.
    e.Key(27);
  } else if (d.state == EscEsc) {
    e.Extended(Scan::AltEsc);
  } else {
    return 0;
  }
  d.state = Ground;
  return e.n;
}

bool KeyDecoderInSequence(const KeyDecoder& d) {
  switch (d.state) {
    case Csi:
    case Ss3:
    case LinuxFn:
    case Skip:
    case Dcs:
    case Osc:
    case Ignored: return true;
    default: return false;
  }
}

void KeyDecodeSequenceDeadlinePassed(KeyDecoder& d) {
  if (KeyDecoderInSequence(d)) d.state = Ground;
}

bool KeyDecoderTakeReply(KeyDecoder& d, TerminalReply& out) {
  if (!d.reply_ready) return false;
  d.reply_ready = false;
  out = d.reply;
  return true;
}
