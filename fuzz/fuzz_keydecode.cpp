// Fuzzes the key decoder with arbitrary terminal bytes in arbitrary reads.
//
// Input: byte 0 chooses the character set (bit 0: CP437, else UTF-8). Then
// reads follow, each a header byte and up to 63 bytes: the low six bits give
// the read's length, bit 7 says that the ESC delay passes after it with
// nothing more arriving (the runtime then calls KeyDecodeDelayPassed, as it
// does when its ESC deadline passes), bit 6 that the deadline of a sequence
// left unfinished passes (KeyDecodeSequenceDeadlinePassed).
//
// Beside the decoder runs a small model of the VT grammar that marks every
// byte as free or as part of an escape sequence. Checked:
// - at most KeyDecodeMaxCodes codes per call (the output buffer has exactly
//   that many, so AddressSanitizer stops a longer write); every 0 comes with
//   its scan code in the same call;
// - Escape (27) comes only from the delay, and only after an ESC that was
//   the last byte read; after every ESC byte the decoder waits for the delay
//   (an ESC inside a control string too: the delay makes it Escape); or,
//   first of all, from ESC ESC and a terminal's reply (ESC P, ESC ], a CSI
//   the decoder takes as a reply), whose first ESC was the Escape key;
// - a typed character comes only from a free byte (or is the character of an
//   application-keypad key), and a free ASCII byte is delivered as itself;
// - the bytes of an escape sequence never show up as typed characters;
// - the decoder and the model agree on when a sequence or string is
//   unfinished (a string of any length runs to its end); once its
//   deadline passes, what it collected is gone and the bytes after it are
//   free again (so typing after a cut-off sequence is typed);
// - a DCS or OSC is a reply exactly when it ends by its terminator with at
//   most StringMaxBytes bytes of text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "backends/vt/keydecode.h"

namespace {

// Where the model stands in the byte stream.
enum ModelState { Ground, Esc, EscEsc, Csi, Ss3, LinuxFn, Mouse, AltUtf8, String, StringEsc };

struct Model {
  ModelState state = Ground;
  bool cp437 = false;
  int left = 0;  // bytes still to swallow in Mouse and AltUtf8
  bool flushed = false;  // this byte ended ESC ESC, which was Alt-Escape
  bool osc = false;      // the string is an OSC, which BEL also ends
  bool after_escape = false;  // the CSI began with ESC ESC: Alt and a key, or Escape and a reply
  bool reply = false;    // the string is a DCS or an OSC: a reply if not too long
  int string_bytes = 0;  // text bytes of the string so far
  bool replied = false;  // this byte ended a string that is a reply
};

// A sequence or string under way: what a deadline cuts off.
bool Unfinished(const Model& m) {
  return m.state == Csi || m.state == Ss3 || m.state == LinuxFn || m.state == Mouse || m.state == String;
}

enum ByteKind { Free, InSequence, KeypadFinal };

int Utf8Length(uint8_t b) { return b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// Classifies one byte and moves the model on. A byte that cannot continue
// the sequence in hand ends it and is read again from Ground.
ByteKind Classify(Model& m, uint8_t b) {
  m.flushed = false;
  m.replied = false;
  for (;;) {
    switch (m.state) {
      case Ground:
        if (b == 0x1B) {
          m.state = Esc;
          m.after_escape = false;
          return InSequence;
        }
        return Free;
      case Esc:
        m.state = Ground;
        if (b == '[') {
          m.state = Csi;
          m.after_escape = false;
        } else if (b == 'O') {
          m.state = Ss3;
        } else if (b == 0x1B) {
          m.state = EscEsc;
        } else if (b == 'P' || b == ']' || b == '_' || b == '^' || b == 'X') {
          m.state = String;  // a control string: a terminal's reply
          m.osc = b == ']';
          m.reply = b == 'P' || b == ']';
          m.string_bytes = 0;
        } else if (b >= 0x80 && !m.cp437 && b >= 0xC2 && b <= 0xF4) {
          m.state = AltUtf8;  // Alt and a character beyond ASCII, swallowed whole
          m.left = Utf8Length(b) - 1;
        }
        return InSequence;  // Alt and a key, whatever it is
      case EscEsc:
        if (b == '[' || b == 'O') {
          m.state = b == '[' ? Csi : Ss3;
          m.after_escape = b == '[';
          return InSequence;
        }
        if (b == 'P' || b == ']') {
          m.state = String;  // Escape, then a reply
          m.osc = b == ']';
          m.reply = true;
          m.string_bytes = 0;
          return InSequence;
        }
        if (b == 0x1B || b == 3) {
          m.state = b == 3 ? Ground : Esc;
          return InSequence;
        }
        m.state = Ground;  // ESC ESC was Alt-Escape; this byte stands on its own
        m.flushed = true;
        continue;
      case Csi:
        if (b >= 0x20 && b <= 0x3F) return InSequence;
        if (b >= 0x40 && b <= 0x7E) {
          m.state = Ground;
          return InSequence;
        }
        m.state = Ground;
        continue;
      case Ss3:
        if (b >= 0x30 && b <= 0x3F) return InSequence;
        if (b >= 0x40 && b <= 0x7E) {
          m.state = Ground;
          return ((b >= 'j' && b <= 'y') || b == 'M' || b == 'X') ? KeypadFinal : InSequence;
        }
        m.state = Ground;
        continue;
      case LinuxFn:
        if (b >= 0x20 && b <= 0x7E) {
          m.state = Ground;
          return InSequence;
        }
        m.state = Ground;
        continue;
      case Mouse:
        if (b >= 0x20) {
          if (--m.left == 0) m.state = Ground;
          return InSequence;
        }
        m.state = Ground;
        continue;
      case AltUtf8:
        if ((b & 0xC0) == 0x80) {
          if (--m.left == 0) m.state = Ground;
          return InSequence;
        }
        m.state = Ground;
        continue;
      case String:
        if (b == 0x1B) {
          m.state = StringEsc;
        } else if (b == 0x18 || b == 0x1A) {
          m.state = Ground;  // cancelled
        } else if (b == 0x07 && m.osc) {
          m.state = Ground;  // an OSC ended by BEL
          m.replied = m.string_bytes <= StringMaxBytes;
        } else {
          ++m.string_bytes;
        }
        return InSequence;
      case StringEsc:
        if (b == '\\') {
          m.state = Ground;  // ST
          m.replied = m.reply && m.string_bytes <= StringMaxBytes;
          return InSequence;
        }
        m.state = Esc;  // the ESC begins a sequence of its own, and this byte is its next
        continue;
    }
  }
}

// Two sequences that only the model's bookkeeping distinguishes from a
// plain CSI: ESC [ [ (a Linux console function key, one more byte) and
// ESC [ M (a mouse report, three more bytes), both right after the "[".
void NoteCsiFinal(Model& m, uint8_t b, bool bare) {
  if (!bare) return;
  if (b == '[') m.state = LinuxFn;
  if (b == 'M') {
    m.state = Mouse;
    m.left = 3;
  }
}

[[noreturn]] void Fail(const char* what, size_t at, uint8_t byte) {
  std::fprintf(stderr, "fuzz_keydecode: %s (stream byte %zu, 0x%02X)\n", what, at, byte);
  std::abort();
}

// A typed character: a code that is not the 0 of an extended key, its scan
// code, or Ctrl-Break.
void CheckCodes(const int16_t* codes, int n, size_t at, uint8_t byte, bool from_delay, ByteKind kind) {
  if (n < 0 || n > KeyDecodeMaxCodes) Fail("code count out of range", at, byte);
  for (int i = 0; i < n; ++i) {
    int16_t c = codes[i];
    if (c == 0) {
      if (i + 1 >= n) Fail("an extended key without its scan code in the same call", at, byte);
      ++i;  // the scan code
      continue;
    }
    if (c == KeyCodeBreak) continue;
    if (c < 0 || c > 255) Fail("a key code out of range", at, byte);
    if (c == 27 && !from_delay) Fail("Escape without the delay", at, byte);
    if (from_delay) {
      if (c != 27) Fail("the delay typed a character", at, byte);
      continue;
    }
    if (kind == InSequence) Fail("a byte of an escape sequence delivered as a typed character", at, byte);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool cp437 = (data[0] & 1) != 0;
  KeyDecoder d;
  KeyDecoderReset(d, cp437);
  Model m;
  m.cp437 = cp437;
  // Exactly KeyDecodeMaxCodes codes of room, on the heap, so that a longer
  // write is caught.
  std::unique_ptr<int16_t[]> out(new int16_t[KeyDecodeMaxCodes]);

  size_t at = 1;
  bool csi_bare = false;  // inside ESC [ with nothing after the "[" yet
  uint8_t last = 0;
  while (at < size) {
    uint8_t header = data[at++];
    size_t length = header & 63;
    if (length > size - at) length = size - at;
    for (size_t i = 0; i < length; ++i, ++at) {
      uint8_t b = data[at];
      bool was_csi = m.state == Csi;
      bool esc_esc = m.state == EscEsc;
      bool escape_csi = was_csi && m.after_escape;
      ByteKind kind = Classify(m, b);
      if (was_csi && m.state == Ground && kind == InSequence) NoteCsiFinal(m, b, csi_bare);
      csi_bare = m.state == Csi && !was_csi;

      int n = KeyDecodeByte(d, b, out.get());
      TerminalReply reply;
      bool replied = KeyDecoderTakeReply(d, reply);
      // Escape first where ESC ESC turned out to stand before a reply.
      const int16_t* own = out.get();
      int own_n = n;
      if ((esc_esc && (b == 'P' || b == ']')) || (escape_csi && replied)) {
        if (n < 1 || out[0] != 27) Fail("ESC ESC and a reply without Escape", at, b);
        ++own;
        --own_n;
      }
      CheckCodes(own, own_n, at, b, false, kind);
      // A free ASCII byte is its own key: DEL is Backspace, NUL is Ctrl-2,
      // ETX is Ctrl-Break, every other one stands for itself.
      // Alt-Escape first when this byte ended an ESC ESC.
      if (m.flushed) {
        if (own_n < 2 || own[0] != 0 || own[1] != Scan::AltEsc) Fail("ESC ESC and a byte without Alt-Escape", at, b);
        own += 2;
        own_n -= 2;
      }
      if (kind == Free && b < 0x80 && b != 0x1B) {
        bool ok;
        if (b == 0) {
          ok = own_n == 2 && own[0] == 0 && own[1] == Scan::CtrlTwo;
        } else if (b == 3) {
          ok = own_n == 1 && own[0] == KeyCodeBreak;
        } else {
          ok = own_n == 1 && own[0] == (b == 0x7F ? 8 : b);
        }
        if (!ok) Fail("a free ASCII byte was not delivered as its key", at, b);
      }
      if (kind == Free && b >= 0x80 && cp437 && !(own_n == 1 && own[0] == b)) {
        Fail("a CP437 character was not delivered as itself", at, b);
      }
      bool string_reply = replied && reply.kind != ReplyKind::Csi;
      if (string_reply != m.replied) {
        Fail(m.replied ? "a string reply was not given" : "a string reply out of place", at, b);
      }
      if (b == 0x1B && !KeyDecoderAwaitsDelay(d)) Fail("an ESC that does not wait for the delay", at, b);
      if (KeyDecoderAwaitsDelay(d) != (m.state == Esc || m.state == EscEsc || m.state == StringEsc)) {
        Fail("the decoder and the model disagree on a pending ESC", at, b);
      }
      if (KeyDecoderInSequence(d) != Unfinished(m)) {
        Fail("the decoder and the model disagree on an unfinished sequence", at, b);
      }
      last = b;
    }
    if ((header & 0x80) != 0 && KeyDecoderAwaitsDelay(d)) {
      bool lone = m.state == Esc || m.state == StringEsc;
      int n = KeyDecodeDelayPassed(d, out.get());
      CheckCodes(out.get(), n, at, last, true, Free);
      bool escape = n == 1 && out[0] == 27;
      if (escape && last != 0x1B) Fail("Escape after a byte that is not ESC", at, last);
      if (lone != escape) Fail(lone ? "a lone ESC and the delay did not give Escape" : "Escape from ESC ESC", at, last);
      if (KeyDecoderAwaitsDelay(d)) Fail("still waiting after the delay", at, last);
      m.state = Ground;
    }
    if ((header & 0x40) != 0 && KeyDecoderInSequence(d)) {
      KeyDecodeSequenceDeadlinePassed(d);
      if (KeyDecoderInSequence(d) || KeyDecoderAwaitsDelay(d)) Fail("still in a sequence after its deadline", at, last);
      m.state = Ground;
    }
  }
  return 0;
}
