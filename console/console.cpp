#include "console/console.h"

#include <cstdio>
#include <cstring>

#include "console/dac.h"

VirtualScreen Screen;

namespace {

ConsoleBackend* Backend = nullptr;

void BlankCells(Cell* first, int count) {
  for (int i = 0; i < count; ++i) first[i] = Cell{' ', Screen.text_attribute};
}

void ScrollUp() {
  std::memmove(&Screen.cells[0][0], &Screen.cells[1][0], sizeof(Cell) * ScreenColumns * (ScreenRows - 1));
  BlankCells(&Screen.cells[ScreenRows - 1][0], ScreenColumns);
}

void LineFeed() {
  if (Screen.row < ScreenRows) {
    ++Screen.row;
  } else {
    ScrollUp();
  }
}

void PutByte(uint8_t b) {
  switch (b) {
    case 7:
      ++Screen.bells;
      return;
    case 8:
      if (Screen.column > 1) --Screen.column;
      return;
    case 13:
      Screen.column = 1;
      return;
    case 10:
      LineFeed();
      return;
    default:
      Screen.cells[Screen.row - 1][Screen.column - 1] = Cell{b, Screen.text_attribute};
      if (++Screen.column > ScreenColumns) {
        Screen.column = 1;
        LineFeed();
      }
  }
}

// Ctrl-Break takes effect at the next key read or console write: waiting keys
// are dropped, "^C" and a line end are written, and the run ends with 255.
// An end the user did not choose says why instead, on the line below.
void ActOnBreak() {
  if (Backend == nullptr || !Backend->BreakPending()) return;
  Backend->DiscardKeys();
  std::string_view notice = Backend->EndNotice();
  if (notice.empty()) {
    PutByte('^');
    PutByte('C');
  } else {
    PutByte(13);
    PutByte(10);
    Screen.text_attribute = EndNoticeAttribute;
    for (char c : notice) PutByte(static_cast<uint8_t>(c));
  }
  PutByte(13);
  PutByte(10);
  throw ProgramEnd{255};
}

}  // namespace

void ConsoleAttach(ConsoleBackend* backend) { Backend = backend; }
ConsoleBackend* ConsoleAttached() { return Backend; }

void ConsoleReset() {
  Screen.text_attribute = 7;
  BlankCells(&Screen.cells[0][0], ScreenColumns * ScreenRows);
  Screen.column = 1;
  Screen.row = 1;
  Screen.bells = 0;
  FillTextModePalette(Screen.dac);
}

void ConsoleInit() {
  // The screen is taken over as it stands; the attribute under the cursor
  // becomes the current one, without blink.
  Screen.text_attribute = Screen.cells[Screen.row - 1][Screen.column - 1].attr & 0x7F;
}

void SetTextColor(uint8_t c) {
  if ((c & 0xF0) != 0) c = static_cast<uint8_t>((c & 15) | 128);
  Screen.text_attribute = static_cast<uint8_t>((Screen.text_attribute & 0x70) | c);
}

void SetTextBackground(uint8_t c) {
  Screen.text_attribute = static_cast<uint8_t>((Screen.text_attribute & 0x8F) | ((c & 7) * 16));
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
  Screen.column = column;
  Screen.row = row;
}

int CursorColumn() { return Screen.column; }
int CursorRow() { return Screen.row; }

void ClearScreen() {
  BlankCells(&Screen.cells[0][0], ScreenColumns * ScreenRows);
  Screen.column = 1;
  Screen.row = 1;
}

void ClearToLineEnd() {
  BlankCells(&Screen.cells[Screen.row - 1][Screen.column - 1], ScreenColumns - Screen.column + 1);
}

void ConsoleWrite(std::string_view bytes) {
  ActOnBreak();
  for (char c : bytes) PutByte(static_cast<uint8_t>(c));
}

void ConsoleWrite(char byte) {
  ActOnBreak();
  PutByte(static_cast<uint8_t>(byte));
}

void ConsoleWriteLine() {
  ActOnBreak();
  PutByte(13);
  PutByte(10);
}

uint8_t ReadKey() {
  for (;;) {
    ActOnBreak();
    if (Backend == nullptr) throw ProgramEnd{255};
    Backend->Present();
    int code = Backend->NextKeyCode();
    if (code >= 0) return static_cast<uint8_t>(code);
    if (!Backend->BreakPending()) throw ProgramEnd{255};  // a backend with no keys left and no break
  }
}

void FormatRuntimeError(int code, IoLocation where, char out[48]) {
  std::snprintf(out, 48, "Runtime error %03d at %04X:%04X.\r\n", code, where.segment, where.offset);
}

void RuntimeError(int code, IoLocation where) {
  char line[48];
  FormatRuntimeError(code, where, line);
  // Standard output is the console: the line lands at the cursor, over the form.
  for (const char* p = line; *p != '\0'; ++p) PutByte(static_cast<uint8_t>(*p));
  if (Backend != nullptr) Backend->StandardOutput(line);
  throw ProgramEnd{code};
}

void IoCheck(int error, IoLocation where) {
  if (error != 0) RuntimeError(error, where);
}

void WaitRetrace() {
  if (Backend != nullptr) Backend->WaitFrame();
}

// The DAC's data register takes and returns six bits per component.
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Screen.dac[index][0] = red & 63;
  Screen.dac[index][1] = green & 63;
  Screen.dac[index][2] = blue & 63;
}

void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  red = Screen.dac[index][0];
  green = Screen.dac[index][1];
  blue = Screen.dac[index][2];
}
