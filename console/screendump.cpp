/*
 * Reads the global Screen and changes nothing, so a dump can be taken at any moment. The text dump
 * turns glyphs into UTF-8 row by row; the binary one copies raw cell bytes, and the XBin image
 * puts a header and palette before that same copy.
 */
#include "console/screendump.h"

#include <cstdio>

#include "console/cp437.h"
#include "console/dac.h"

// The row is not range-checked: 0 or 26 would index outside the cells.
std::string ScreenRowText(int row) {
  std::string out;
  char buf[4];
  for (int c = 0; c < ScreenColumns; ++c) {
    int n = EncodeUtf8(Cp437ToUnicode[Screen.cells[row - 1][c].ch], buf);
    // EncodeUtf8's count sets the length, as a four-byte form leaves no room for a terminator.
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string DumpScreenText() {
  std::string out;
  char buf[40];
  for (int r = 1; r <= ScreenRows; ++r) {
    std::snprintf(buf, sizeof buf, "%02d|", r);
    out += buf;
    out += ScreenRowText(r);
    out += "|\n";
  }
  out += "\n";
  for (int r = 0; r < ScreenRows; ++r) {
    std::snprintf(buf, sizeof buf, "%02d ", r + 1);
    out += buf;
    for (int c = 0; c < ScreenColumns; ++c) {
      std::snprintf(buf, sizeof buf, "%02X", Screen.cells[r][c].attr);
      out += buf;
    }
    out += "\n";
  }
  std::snprintf(buf, sizeof buf, "cursor %d,%d attribute %02X\n", Screen.column, Screen.row, Screen.text_attribute);
  out += buf;
  return out;
}

std::string DumpScreenBin() {
  std::string out;
  out.reserve(ScreenColumns * ScreenRows * 2);
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      out += static_cast<char>(Screen.cells[r][c].ch);
      out += static_cast<char>(Screen.cells[r][c].attr);
    }
  }
  return out;
}

std::string DumpScreenXBin() {
  std::string out = "XBIN";
  out += static_cast<char>(26);
  // Sizes go low byte first: 80 becomes 50 00 in hex.
  out += static_cast<char>(ScreenColumns & 0xFF);
  out += static_cast<char>(ScreenColumns >> 8);
  out += static_cast<char>(ScreenRows & 0xFF);
  out += static_cast<char>(ScreenRows >> 8);
  out += static_cast<char>(16);  // font height
  out += static_cast<char>(1);   // flags: a palette follows
  for (int c = 0; c < 16; ++c) {
    // Colour 6 reads entry 20, which is 42, 21, 0 in the text mode palette; components stay
    // six-bit, as XBin stores them.
    const uint8_t* e = Screen.dac[ConsoleColorDacIndex[c]];
    out += static_cast<char>(e[0]);
    out += static_cast<char>(e[1]);
    out += static_cast<char>(e[2]);
  }
  out += DumpScreenBin();
  return out;
}
