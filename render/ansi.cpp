/*
 * Draws text holding escape sequences on the console. AnsiWrite sends plain runs straight out,
 * gathers the parameters of each sequence in a Sequence and hands them to CarryOut, which turns
 * the final letter into a cursor move, a clear or a colour change. The caller's AnsiState keeps
 * the last colour and the saved cursor between calls, so the pieces of one picture must share a
 * state and be written in order.
 */
#include "render/ansi.h"

#include <cstring>

#include "console/console.h"
#include "render/shortstring.h"

namespace {

constexpr int ParamSlots = 5;
constexpr size_t ParamChars = 3;

// ANSI colour index (the last digit of 30-37 and 40-47) to console colour.
constexpr uint8_t AnsiToConsole[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Sequence {
  char params[ParamSlots][ParamChars];
  uint8_t lengths[ParamSlots];
  // Ends one past the last parameter, as the final letter advances it too: "1;33m" leaves 3.
  int index;  // slot receiving characters, 1-based
};

// strchr also finds the string's terminating zero, so a NUL in the text has to be ruled out
// separately.
bool IsFinal(char c) { return std::strchr("ABCDHJKhkmsu", c) != nullptr && c != '\0'; }

int Value(const Sequence& s, int slot) {
  if (slot > ParamSlots) return 0;
  return AnsiParamValue(std::string_view(s.params[slot - 1], s.lengths[slot - 1]));
}

void ApplyColor(const AnsiState& ansi, int base) {
  if (ansi.bold) {
    if (base >= 0 && base <= 7) SetTextColor(static_cast<uint8_t>(base + 8));
  } else {
    SetTextColor(static_cast<uint8_t>(base));
  }
}

// Parameters act from left to right on the same state: "1;31" turns bold on, then maps 31 to
// console colour 4 and sets 12. Without any parameter the first slot is empty and reads as 0,
// which is the reset.
void SelectGraphicRendition(AnsiState& ansi, const Sequence& s) {
  // Characters of a sixth or later parameter were dropped; only the five
  // slots take part.
  int count = s.index - 1;
  if (count > ParamSlots) count = ParamSlots;
  for (int slot = 1; slot <= count; ++slot) {
    int v = Value(s, slot);
    if (v == 0) {
      SetTextColor(7);
      SetTextBackground(0);
      ansi.bold = false;
      ansi.color = 7;
      ApplyColor(ansi, ansi.color);
    } else if (v == 1) {
      ansi.bold = true;
      ApplyColor(ansi, ansi.color);
    } else if (v >= 40 && v <= 47) {
      SetTextBackground(AnsiToConsole[v - 40]);
    } else if (v >= 30 && v <= 37) {
      uint8_t c = AnsiToConsole[v - 30];
      SetTextColor(ansi.bold ? static_cast<uint8_t>(c + 8) : c);
      // Kept without the 8 that bold adds, so that a later 1 can brighten it through ApplyColor.
      ansi.color = c;
    }
  }
}

int CountOrOne(const Sequence& s) {
  int n = Value(s, 1);
  return n == 0 ? 1 : n;
}

void CarryOut(AnsiState& ansi, const Sequence& s, char final_letter) {
  switch (final_letter) {
    case 'J':
      ClearScreen();
      break;
    case 'm':
      SelectGraphicRendition(ansi, s);
      break;
    case 'H':
      // The sequence gives the row first, MoveCursor takes the column first: "5;10H" goes to
      // column 10, then to row 5.
      MoveCursor(Value(s, 2), CursorRow());
      MoveCursor(CursorColumn(), Value(s, 1));
      break;
    case 's':
      ansi.saved_column = static_cast<int16_t>(CursorColumn());
      ansi.saved_row = static_cast<int16_t>(CursorRow());
      break;
    case 'u':
      MoveCursor(ansi.saved_column, ansi.saved_row);
      break;
    case 'K':
      ClearToLineEnd();
      break;
    case 'B':
      MoveCursor(CursorColumn(), CursorRow() + CountOrOne(s));
      break;
    case 'A':
      MoveCursor(CursorColumn(), CursorRow() - CountOrOne(s));
      break;
    case 'D':
      MoveCursor(CursorColumn() - CountOrOne(s), CursorRow());
      break;
    case 'C':
      MoveCursor(CursorColumn() + CountOrOne(s), CursorRow());
      break;
    default:  // "h" and "k": consumed without effect
      break;
  }
}

}  // namespace

// "$1F" gives 31 and "-5" gives -5; a blank after the digits makes the whole value 0.
int AnsiParamValue(std::string_view p) {
  size_t i = 0;
  while (i < p.size() && p[i] == ' ') ++i;
  bool negative = false;
  if (i < p.size() && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  bool hex = false;
  if (i < p.size() && p[i] == '$') {
    hex = true;
    ++i;
  }
  int value = 0;
  size_t digits = 0;
  for (; i < p.size(); ++i, ++digits) {
    char c = p[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return 0;  // something after the digits
    }
    value = value * (hex ? 16 : 10) + d;
  }
  if (digits == 0) return 0;
  return negative ? -value : value;
}

void AnsiWrite(AnsiState& ansi, std::string_view text) {
  text = ShortString(text);
  ansi.bold = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != 27) {
      size_t end = text.find('\x1b', i);
      if (end == std::string_view::npos) end = text.size();
      ConsoleWrite(text.substr(i, end - i));
      i = end;
      continue;
    }
    Sequence s{};
    s.index = 1;
    // An ESC that ends the text takes i past the end; the loop below is then skipped and the
    // function returns.
    i += 2;  // the ESC and the character after it, whatever it is
    char final_letter = 0;
    while (i < text.size()) {
      char c = text[i++];
      if (c == ';' || IsFinal(c)) {
        // Goes on counting past the last slot, while the characters of those parameters are
        // dropped, as is the fourth and later character of any parameter.
        ++s.index;
        if (c != ';') {
          final_letter = c;
          break;
        }
      } else if (s.index <= ParamSlots && s.lengths[s.index - 1] < ParamChars) {
        s.params[s.index - 1][s.lengths[s.index - 1]++] = c;
      }
    }
    // What was gathered is not kept for the next call, so a sequence must lie whole within one
    // text, inside its first 255 characters.
    if (final_letter == 0) return;  // the text ended inside the sequence
    CarryOut(ansi, s, final_letter);
  }
}

void AnsiWriteLine(AnsiState& ansi, std::string_view text) {
  AnsiWrite(ansi, text);
  ConsoleWriteLine();
}
