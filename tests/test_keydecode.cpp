// The terminal key decoder: byte sequences as terminals send them -> the key
// codes ReadKey hands on (0 and a scan code for keys without a character).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "backends/vt/keydecode.h"
#include "support/testsupport.h"

namespace {

// Feeds the reads in turn; between reads and after the last one the typist
// stops for a moment: the ESC delay passes, and so does the deadline of a
// sequence left unfinished.
// replies: where to count the terminal's replies among them.
std::vector<int> Decode(const std::vector<std::string>& reads, bool cp437 = false, int* replies = nullptr) {
  KeyDecoder d;
  KeyDecoderReset(d, cp437);
  std::vector<int> codes;
  int16_t out[KeyDecodeMaxCodes];
  for (const std::string& read : reads) {
    for (char c : read) {
      int n = KeyDecodeByte(d, static_cast<uint8_t>(c), out);
      codes.insert(codes.end(), out, out + n);
      TerminalReply r;
      if (KeyDecoderTakeReply(d, r) && replies != nullptr) ++*replies;
    }
    if (KeyDecoderAwaitsDelay(d)) {
      int n = KeyDecodeDelayPassed(d, out);
      codes.insert(codes.end(), out, out + n);
    }
    if (KeyDecoderInSequence(d)) KeyDecodeSequenceDeadlinePassed(d);
  }
  return codes;
}

std::vector<int> Codes(const std::string& typed) { return std::vector<int>(typed.begin(), typed.end()); }

struct Case {
  const char* bytes;
  std::vector<int> codes;
};

constexpr int Brk = KeyCodeBreak;

// Each case is one burst of bytes (one read), then a pause.
const Case Utf8Cases[] = {
    // Plain keys and control codes.
    {"a", {'a'}},
    {"Z~ ", {'Z', '~', ' '}},
    {"\r", {13}},
    {"\x7f", {8}},
    {"\b", {8}},
    {"\t", {9}},
    {"\n", {10}},
    {"\x1a", {26}},
    {"\x1c", {28}},
    {"\x01", {1}},
    {"\x03", {Brk}},
    // A lone ESC is Escape once the delay passes.
    {"\x1b", {27}},
    // Cursor keys, CSI and SS3 forms.
    {"\x1b[A", {0, 72}},
    {"\x1b[B", {0, 80}},
    {"\x1b[C", {0, 77}},
    {"\x1b[D", {0, 75}},
    {"\x1bOA", {0, 72}},
    {"\x1bOB", {0, 80}},
    {"\x1bOC", {0, 77}},
    {"\x1bOD", {0, 75}},
    {"\x1b[1;1A", {0, 72}},
    // Home, End, Insert, Delete, PgUp, PgDn in the forms terminals use.
    {"\x1b[H", {0, 71}},
    {"\x1b[F", {0, 79}},
    {"\x1bOH", {0, 71}},
    {"\x1bOF", {0, 79}},
    {"\x1b[1~", {0, 71}},
    {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},
    {"\x1b[4~", {0, 79}},
    {"\x1b[5~", {0, 73}},
    {"\x1b[6~", {0, 81}},
    {"\x1b[7~", {0, 71}},
    {"\x1b[8~", {0, 79}},
    // Function keys: SS3 P-S, VT220 numbers, the Linux console's [[A-E.
    {"\x1bOP", {0, 59}},
    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},
    {"\x1bOS", {0, 62}},
    {"\x1b[11~", {0, 59}},
    {"\x1b[12~", {0, 60}},
    {"\x1b[13~", {0, 61}},
    {"\x1b[14~", {0, 62}},
    {"\x1b[15~", {0, 63}},
    {"\x1b[17~", {0, 64}},
    {"\x1b[18~", {0, 65}},
    {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
    {"\x1b[21~", {0, 68}},
    {"\x1b[23~", {0, 133}},
    {"\x1b[24~", {0, 134}},
    {"\x1b[[A", {0, 59}},
    {"\x1b[[E", {0, 63}},
    {"\x1b[Z", {0, 15}},
    // Sequences that name no plain key are swallowed whole.
    {"\x1b[1;5A", {}},
    {"\x1b[1;2B", {}},
    {"\x1b[1;3D", {}},
    {"\x1b[3;5~", {}},
    {"\x1b[1;2P", {}},
    {"\x1bO2P", {}},
    {"\x1bO5A", {}},
    {"\x1b[25~", {}},
    {"\x1b[200~", {}},
    {"\x1b[201~", {}},
    {"\x1b[I", {}},
    {"\x1b[O", {}},
    {"\x1b[E", {}},
    {"\x1b[G", {}},
    {"\x1b[<0;12;5M", {}},
    {"\x1b[<64;80;25m", {}},
    {"\x1b[M !!", {}},
    {"\x1b[M\x7f\x7f\x7f", {}},
    {"\x1b[?1;2c", {}},
    {"\x1b[12;40R", {}},
    {"\x1b[97;5u", {}},
    {"\x1b[27;5;13~", {}},
    {"\x1b[1:2A", {}},
    {"\x1b[ q", {}},
    {"\x1bOa", {}},
    {"\x1b[99999999999999~", {}},
    // Alt and a key: the PC's Alt scan code, never Escape, never typed.
    {"\x1b" "a", {0, 30}},
    {"\x1b" "A", {0, 30}},
    {"\x1bq", {0, 16}},
    {"\x1bm", {0, 50}},
    {"\x1b" "1", {0, 120}},
    {"\x1b" "0", {0, 129}},
    {"\x1b!", {0, 120}},
    {"\x1b/", {0, 53}},
    {"\x1b\r", {0, 28}},
    {"\x1b\x7f", {0, 14}},
    {"\x1b\t", {0, 165}},
    {"\x1b ", {}},
    {"\x1b\x05", {}},
    {"\x1b\x1b", {0, 1}},
    {"\x1b\x1b[A", {}},
    {"\x1b\x1bOB", {}},
    {"\x1b\x1b" "x", {0, 1, 'x'}},
    {"\x1b\xc3\xa9", {}},
    {"\x1b\xc3\xa9x", {'x'}},
    {"\x1b\x03", {Brk}},
    // Several keys in one read, all of them, in order.
    {"abc\x1b[Bde\r", {'a', 'b', 'c', 0, 80, 'd', 'e', 13}},
    {"\x1b[A\x1b[A\x1b", {0, 72, 0, 72, 27}},
    {"\x1b[1;5Cx", {'x'}},
    {"\x1b[<0;1;1Mok", {'o', 'k'}},
    // A byte that cannot belong to the sequence ends it and counts itself.
    {"\x1b[1\r", {13}},
    {"\x1b[\x03", {Brk}},
    {"\x1b[12\x1b[A", {0, 72}},
    {"\x1bO\r", {13}},
    {"\x1b[[\r", {13}},
    {"\x1b[M\r", {13}},
    // Keypad keys in application mode type their characters.
    {"\x1bOp", {'0'}},
    {"\x1bOy", {'9'}},
    {"\x1bOk", {'+'}},
    {"\x1bOM", {13}},
    // UTF-8 becomes the CP437 byte of the same character.
    {"\xc3\xa9", {130}},
    {"\xc3\xbc", {129}},
    {"\xc2\xa3", {156}},
    {"\xe2\x96\x92", {177}},
    {"\xe2\x95\x90", {205}},
    {"\xc3\x9f", {225}},
    {"\xc2\xa0", {255}},
    {"\xce\xb2", {225}},
    {"caf\xc3\xa9!", {'c', 'a', 'f', 130, '!'}},
    // Common characters CP437 lacks are typed as their nearest.
    {"\xc5\x82\xc3\xb3" "d\xc5\xba", {'l', 162, 'd', 'z'}},     // łódź
    {"\xc5\x91\xc5\xb1\xc5\x90", {148, 129, 153}},            // ő ű Ő
    {"\xc5\x9f\xc8\x9b\xc4\x9f\xc4\xb1", {'s', 't', 'g', 'i'}},  // ş ț ğ ı
    {"\xc3\x80\xc3\x95\xc3\xb8", {'A', 'O', 'o'}},             // À Õ ø
    {"\xe2\x80\x9cHi\xe2\x80\x9d", {'"', 'H', 'i', '"'}},        // “Hi”
    {"\xe2\x80\x98\xe2\x80\x99", {'\'', '\''}},                 // ‘ ’
    {"a\xe2\x80\x93" "b\xe2\x80\x94" "c", {'a', '-', 'b', '-', 'c'}},  // – —
    {"\xe2\x80\xa6", {'.'}},                                   // …
    // Characters CP437 lacks altogether (the euro, emoji, CJK), or keeps
    // at a control code, are dropped.
    {"\xe4\xb8\xad", {}},
    {"\xe2\x82\xac", {}},
    {"\xf0\x9f\x98\x80", {}},
    {"\xe2\x98\xba", {}},
    {"\xe2\x86\x91", {}},
    {"\xe2\x86\x90", {}},
    {"\xe2\x8c\x82", {}},
    {"\xe2\x99\xaa", {}},
    // Malformed UTF-8 is dropped; what follows it is not.
    {"\xc0\xaf", {}},
    {"\xe0\x80\xaf", {}},
    {"\xed\xa0\x80", {}},
    {"\xf5\x80\x80\x80", {}},
    {"\x80\xbf", {}},
    {"\xc3" "a", {'a'}},
    {"\xe2\x96\r", {13}},
    {"\xc3\x1b[A", {0, 72}},
};

TEST(KeyDecode, Utf8TerminalTable) {
  for (const Case& c : Utf8Cases) {
    EXPECT_EQ(Decode({c.bytes}), c.codes) << Printable(c.bytes);
  }
}

// The byte 0 cannot be a key of its own (0 starts an extended key): Ctrl-@
// arrives as the PC keyboard gives Ctrl-2.
TEST(KeyDecode, NulByteIsCtrlTwo) {
  EXPECT_EQ(Decode({std::string("\0", 1)}), (std::vector<int>{0, 3}));
  EXPECT_EQ(Decode({std::string("a\0b", 3)}), (std::vector<int>{'a', 0, 3, 'b'}));
}

// Any read split gives the same keys, as long as the pieces come within the
// ESC delay of each other.
TEST(KeyDecode, EverySplitIntoTwoReadsWithinTheDelay) {
  for (const Case& c : Utf8Cases) {
    std::string all = c.bytes;
    for (size_t cut = 1; cut < all.size(); ++cut) {
      KeyDecoder d;
      KeyDecoderReset(d, false);
      std::vector<int> codes;
      int16_t out[KeyDecodeMaxCodes];
      for (size_t i = 0; i < all.size(); ++i) {
        // A read ends after byte cut - 1; the next one follows within the delay.
        int n = KeyDecodeByte(d, static_cast<uint8_t>(all[i]), out);
        codes.insert(codes.end(), out, out + n);
      }
      if (KeyDecoderAwaitsDelay(d)) {
        int n = KeyDecodeDelayPassed(d, out);
        codes.insert(codes.end(), out, out + n);
      }
      EXPECT_EQ(codes, c.codes) << Printable(all) << " cut at " << cut;
    }
  }
}

struct Split {
  std::vector<std::string> reads;  // a pause after each
  std::vector<int> codes;
};

std::string Shown(const Split& s) {
  std::string shown;
  for (const std::string& r : s.reads) shown += Printable(r) + " | ";
  return shown;
}

// The delay decides only about an ESC with nothing after it; once a
// sequence has begun, the ESC delay has no say in it.
TEST(KeyDecode, EscDelayOnlyForALoneEsc) {
  const Split splits[] = {
      // An ESC that waited out the delay was Escape; what comes later is
      // taken on its own.
      {{"\x1b", "[A"}, {27, '[', 'A'}},
      {{"\x1b", "\x1b"}, {27, 27}},
      {{"\x1b\x1b", "x"}, {0, 1, 'x'}},
      {{"a\x1b", "b"}, {'a', 27, 'b'}},
      // A UTF-8 character is not cut by a pause.
      {{"\xc3", "\xa9"}, {130}},
  };
  for (const Split& s : splits) EXPECT_EQ(Decode(s.reads), s.codes) << Shown(s);
  KeyDecoder d;
  KeyDecoderReset(d, false);
  int16_t out[KeyDecodeMaxCodes];
  EXPECT_FALSE(KeyDecoderAwaitsDelay(d));
  EXPECT_EQ(KeyDecodeByte(d, 0x1B, out), 0);
  EXPECT_TRUE(KeyDecoderAwaitsDelay(d));
  EXPECT_FALSE(KeyDecoderInSequence(d));
  EXPECT_EQ(KeyDecodeByte(d, '[', out), 0);
  EXPECT_FALSE(KeyDecoderAwaitsDelay(d));
  EXPECT_TRUE(KeyDecoderInSequence(d));
  EXPECT_EQ(KeyDecodeDelayPassed(d, out), 0);
  EXPECT_EQ(KeyDecodeByte(d, 'C', out), 2);
  EXPECT_EQ(out[1], 77);
  EXPECT_FALSE(KeyDecoderInSequence(d));
}

// A sequence or string that stops in the middle, and then, after its
// deadline, typing: what it collected is dropped, never typed and never
// Escape, and the typing comes through whole (digits and letters that would
// have been its parameters and final byte too).
TEST(KeyDecode, CutOffSequencesAreDroppedAtTheirDeadlineAndTypingComesThrough) {
  const Split splits[] = {
      {{"\x1b[", "Pat"}, Codes("Pat")},
      {{"\x1b[", "555-0100"}, Codes("555-0100")},
      {{"\x1b[1;", "5A"}, Codes("5A")},
      {{"\x1b[2", "4~"}, Codes("4~")},
      {{"\x1b[<0;1", ";1M"}, Codes(";1M")},
      {{"\x1bO", "Pat"}, Codes("Pat")},
      {{"\x1bO", "B"}, Codes("B")},
      {{"\x1b\x1b[", "A"}, Codes("A")},
      {{"\x1b[[", "A"}, Codes("A")},
      {{"\x1b[M!", "Pat"}, Codes("Pat")},
      // Terminals' replies cut off, and Alt with a key that begins a string.
      {{"\x1b]4;1;rgb:aa", "Pat"}, Codes("Pat")},
      {{"\x1bP>|XTe", "Pat"}, Codes("Pat")},
      {{"\x1b_x", "Pat"}, Codes("Pat")},
      {{"\x1bP", "Pat"}, Codes("Pat")},
      {{"\x1b]", "Pat"}, Codes("Pat")},
      {{"\x1b^", "Pat"}, Codes("Pat")},
      {{"\x1bX", "Pat"}, Codes("Pat")},
      // Cut off again and again, with keys between.
      {{"a\x1b[", "b\x1bO", "c\x1b[A"}, {'a', 'b', 'c', 0, 72}},
      // A lone ESC after a cut-off sequence is still Escape.
      {{"\x1b[1", "\x1b"}, {27}},
  };
  for (const Split& s : splits) EXPECT_EQ(Decode(s.reads), s.codes) << Shown(s);
}

// A string longer than any reply (StringMaxBytes) is no reply, and it is
// swallowed to its end all the same: its terminator, CAN or SUB, an ESC that
// begins a sequence, or, when none comes, its deadline. None of its bytes is
// a key, however long it runs (a terminal that answers the palette query
// with a megabyte); what is typed after a pause still comes through.
TEST(KeyDecode, OverlongStringsAreSwallowedToTheirEndAndAreNoReply) {
  const std::string bound(StringMaxBytes, 'r');
  const std::string over(StringMaxBytes + 1, 'r');
  const std::string mega(1 << 20, 'f');
  struct Long {
    const char* name;
    std::vector<std::string> reads;  // a pause after each
    std::vector<int> codes;
    int replies;
  };
  const Long cases[] = {
      {"OSC of exactly the bound", {"\x1b]" + bound + "\x1b\\x"}, Codes("x"), 1},
      {"DCS of exactly the bound", {"\x1bP" + bound + "\x1b\\x"}, Codes("x"), 1},
      {"OSC one past, ST", {"\x1b]" + over + "\x1b\\x"}, Codes("x"), 0},
      {"OSC one past, BEL", {"\x1b]" + over + "\x07x"}, Codes("x"), 0},
      {"a megabyte of OSC 4 answer", {"\x1b]4;1;rgb:" + mega + "\x1b\\Pat"}, Codes("Pat"), 0},
      {"a megabyte of DCS", {"\x1bP" + mega + "\x1b\\Pat"}, Codes("Pat"), 0},
      {"unterminated, typing in the same burst", {"\x1bP" + over + "Pat"}, {}, 0},
      {"unterminated, typing after a pause", {"\x1b]" + mega, "Pat"}, Codes("Pat"), 0},
      {"Alt-] and typing past the bound, then a pause", {"\x1b]" + over, "Pat"}, Codes("Pat"), 0},
      {"APC: BEL does not end it", {"\x1b_" + over + "\x07ok\x1b\\x"}, Codes("x"), 0},
      {"cancelled by CAN", {"\x1b]" + over + "\x18x"}, Codes("x"), 0},
      {"cancelled by SUB", {"\x1bX" + over + "\x1ax"}, Codes("x"), 0},
      {"an ESC that begins a sequence", {"\x1b]" + over + "\x1b[Bx"}, {0, 80, 'x'}, 0},
      {"a lone ESC inside it is Escape", {"\x1b]" + over + "\x1b", "x"}, {27, 'x'}, 0},
  };
  for (const Long& c : cases) {
    int replies = 0;
    std::vector<int> codes = Decode(c.reads, false, &replies);
    // Not the codes themselves: a fault types a megabyte of them.
    EXPECT_TRUE(codes == c.codes) << c.name << ": " << codes.size() << " codes";
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

TEST(KeyDecode, Cp437TerminalTakesBytesAsTheyStand) {
  const Case cases[] = {
      {"\x82", {130}},
      {"\xb0\xdb\xff", {176, 219, 255}},
      {"\xc3\xa9", {195, 169}},
      {"\x9b", {155}},
      {"\x1b\x82", {}},
      {"\x1b[A\x81", {0, 72, 129}},
      {"\x7f\r\x03", {8, 13, Brk}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode({c.bytes}, true), c.codes) << Printable(c.bytes);
}

// Streams of typed text with arbitrary control sequences between: only the
// text is typed, every sequence is a key or nothing, Escape never appears.
TEST(KeyDecode, RandomSequencesNeverLeakBytesOrEscape) {
  std::mt19937 rng(437);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 2000; ++round) {
    std::string stream, typed;
    for (int part = 0; part < 8; ++part) {
      if (pick(2) == 0) {
        std::string text;
        for (int k = pick(4) + 1; k > 0; --k) text += static_cast<char>('a' + pick(26));
        stream += text;
        typed += text;
        continue;
      }
      bool ss3 = pick(3) == 0;
      stream += ss3 ? "\x1bO" : "\x1b[";
      if (pick(4) == 0) stream += "<?>="[pick(4)];
      for (int k = pick(6); k > 0; --k) stream += "0123456789;:"[pick(12)];
      if (!ss3 && pick(6) == 0) stream += static_cast<char>(0x20 + pick(16));
      char final;
      do {
        final = static_cast<char>(0x40 + pick(0x3F));
        // ESC [ [ and ESC [ M take bytes after them; ESC O with a keypad
        // letter types that key's character.
      } while (final == '[' || final == 'M' || (ss3 && (final == 'X' || (final >= 'j' && final <= 'y'))));
      stream += final;
    }
    std::vector<int> codes = Decode({stream});
    std::string got;
    for (size_t i = 0; i < codes.size(); ++i) {
      ASSERT_NE(codes[i], 27) << Printable(stream);
      if (codes[i] == 0) {
        ASSERT_LT(i + 1, codes.size()) << Printable(stream);
        ++i;  // an extended key
        continue;
      }
      got += static_cast<char>(codes[i]);
    }
    ASSERT_EQ(got, typed) << Printable(stream);
  }
}

}  // namespace

// Terminals' answers to the queries a backend sends: whole or split at any
// byte, each is one reply and never a key; typing around them goes on.
namespace {

struct ReplyCase {
  const char* name;
  std::string bytes;
  ReplyKind kind;
  uint8_t marker;
  uint8_t final;
  std::vector<int> params;
  std::string text;
};

const ReplyCase ReplyCases[] = {
    {"DA1 of xterm", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", ReplyKind::Csi, '?', 'c',
     {64, 1, 2, 6, 9, 15, 16, 17}, ""},
    {"DA1 of tmux", "\x1b[?1;2;4c", ReplyKind::Csi, '?', 'c', {1, 2, 4}, ""},
    {"DA1 of the Linux console", "\x1b[?6c", ReplyKind::Csi, '?', 'c', {6}, ""},
    {"DA1 of a BBS terminal", "\x1b[=67;84;101;114;109;1;324c", ReplyKind::Csi, '=', 'c',
     {67, 84, 101, 114, 109, 1, 324}, ""},
    {"DECRPM for mode 2026", "\x1b[?2026;2$y", ReplyKind::Csi, '?', 'y', {2026, 2}, ""},
    {"DSR: terminal ready", "\x1b[0n", ReplyKind::Csi, 0, 'n', {0}, ""},
    {"XTVERSION as DCS", "\x1bP>|XTerm(390)\x1b\\", ReplyKind::Dcs, 0, 0, {}, ">|XTerm(390)"},
    {"OSC 4 ended by BEL", "\x1b]4;1;rgb:aaaa/0000/0000\x07", ReplyKind::Osc, 0, 0, {}, "4;1;rgb:aaaa/0000/0000"},
    {"OSC 4 ended by ST", "\x1b]4;1;rgb:aa/00/00\x1b\\", ReplyKind::Osc, 0, 0, {}, "4;1;rgb:aa/00/00"},
};

struct Fed {
  std::vector<int> codes;
  std::vector<TerminalReply> replies;
};

Fed Feed(KeyDecoder& d, const std::string& bytes) {
  Fed f;
  int16_t out[KeyDecodeMaxCodes];
  for (char c : bytes) {
    int n = KeyDecodeByte(d, static_cast<uint8_t>(c), out);
    f.codes.insert(f.codes.end(), out, out + n);
    TerminalReply r;
    if (KeyDecoderTakeReply(d, r)) f.replies.push_back(r);
  }
  return f;
}

void ExpectReply(const ReplyCase& c, const TerminalReply& r) {
  EXPECT_EQ(r.kind, c.kind) << c.name;
  if (c.kind == ReplyKind::Csi) {
    EXPECT_EQ(r.marker, c.marker) << c.name;
    EXPECT_EQ(r.final, c.final) << c.name;
    ASSERT_GE(r.param_count, static_cast<int>(c.params.size())) << c.name;
    for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(r.params[i], c.params[i]) << c.name << " param " << i;
  } else {
    EXPECT_EQ(std::string(r.text, r.length), c.text) << c.name;
  }
}

TEST(KeyDecodeReplies, EachReplyWholeOrSplitAtAnyByteIsOneReplyAndNoKey) {
  for (const ReplyCase& c : ReplyCases) {
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      KeyDecoder d;
      KeyDecoderReset(d, false);
      Fed first = Feed(d, "a" + c.bytes.substr(0, cut));
      Fed rest = Feed(d, c.bytes.substr(cut) + "b");
      std::vector<int> codes = first.codes;
      codes.insert(codes.end(), rest.codes.begin(), rest.codes.end());
      EXPECT_EQ(codes, (std::vector<int>{'a', 'b'})) << c.name << " cut at " << cut;
      std::vector<TerminalReply> replies = first.replies;
      replies.insert(replies.end(), rest.replies.begin(), rest.replies.end());
      ASSERT_EQ(replies.size(), 1u) << c.name << " cut at " << cut;
      ExpectReply(c, replies[0]);
    }
  }
}

// Escape pressed while a fade runs: the terminal's report of the frame may
// follow its ESC within the delay. No key's sequence is a reply, so the ESC
// before one was the Escape key.
TEST(KeyDecodeReplies, AnEscapeJustBeforeAReplyIsStillEscape) {
  for (const ReplyCase& c : ReplyCases) {
    KeyDecoder d;
    KeyDecoderReset(d, false);
    Fed f = Feed(d, "\x1b" + c.bytes + "b");
    EXPECT_EQ(f.codes, (std::vector<int>{27, 'b'})) << c.name;
    ASSERT_EQ(f.replies.size(), 1u) << c.name;
    ExpectReply(c, f.replies[0]);
  }
}

TEST(KeyDecodeReplies, KeysAreNotReplies) {
  KeyDecoder d;
  KeyDecoderReset(d, false);
  Fed f = Feed(d, "\x1b[A\x1b[1;5A\x1b[3~\x1bOP\x1b[<0;10;5M");
  EXPECT_TRUE(f.replies.empty());
  EXPECT_EQ(f.codes, (std::vector<int>{0, 72, 0, 83, 0, 59}));
}

TEST(KeyDecodeReplies, ALoneEscInsideAStringIsEscapeOnceTheDelayPassed) {
  // Alt-] starts what looks like an OSC; Escape pressed later still acts.
  EXPECT_EQ(Decode({"\x1b]ab\x1b", "x"}), (std::vector<int>{27, 'x'}));
}

TEST(KeyDecodeReplies, AnEscInsideAStringEndsItAndStartsASequence) {
  KeyDecoder d;
  KeyDecoderReset(d, false);
  Fed f = Feed(d, "\x1b]4;1;rgb:aa\x1b[Bx");
  EXPECT_TRUE(f.replies.empty());
  EXPECT_EQ(f.codes, (std::vector<int>{0, 80, 'x'}));
}

}  // namespace
