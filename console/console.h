#pragma once
// The text console: an 80x25 screen of CP437 cells, a cursor, the current text
// attribute and the 256-entry colour table (DAC). Everything the program draws
// goes into this virtual screen; a backend (a real terminal, or the headless one
// the tests use) shows it and supplies the keys.
#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct Cell {
  uint8_t ch;
  uint8_t attr;  // foreground bits 0-3, background bits 4-6, blink bit 7
};

struct VirtualScreen {
  Cell cells[ScreenRows][ScreenColumns];  // [row - 1][column - 1]
  int column;                             // 1..80
  int row;                                // 1..25
  uint8_t text_attribute;
  uint8_t dac[256][3];                    // 6-bit red, green, blue
  uint32_t bells;                         // bells rung so far; a backend sounds the new ones
};

extern VirtualScreen Screen;

// A run ends by throwing this; the driver catches it and returns the status.
struct ProgramEnd {
  int status;
};

// What a backend does for the console. It knows nothing about forms.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Blocks for the next key code (0..255; an extended key arrives as 0 and
  // then its scan code). Returns -1 once Ctrl-Break was noted (or the input
  // ended), after which BreakPending() is true.
  virtual int NextKeyCode() = 0;
  // Ctrl-Break was noted and not yet acted on. Must be cheap: it is asked
  // before every console write.
  virtual bool BreakPending() = 0;
  virtual void DiscardKeys() = 0;
  // The program is about to wait for a key or has finished a step: show the
  // screen as it stands.
  virtual void Present() = 0;
  // Returns at the start of the next display frame (70 per second).
  virtual void WaitFrame() = 0;
  // The runtime-error line, as it goes to standard output.
  virtual void StandardOutput(std::string_view text) = 0;
  // Why the run is being broken off, as one line for the user, where the
  // user did not end it (the idle time, the session's time, a stop); empty
  // where the user did (Ctrl-C): that shows as "^C".
  virtual std::string_view EndNotice() { return {}; }
};

// The colour of a backend's end notice: light cyan on black, as the forms'
// labels have it next to their first letter.
constexpr uint8_t EndNoticeAttribute = 0x0B;

// Binds the console to a backend; must come before ConsoleInit.
void ConsoleAttach(ConsoleBackend* backend);
ConsoleBackend* ConsoleAttached();

// Resets the virtual screen to what the display shows before the program
// starts: blank cells in light grey on black, cursor top left, the VGA text
// mode colour table.
void ConsoleReset();

void ConsoleInit();
void SetTextColor(uint8_t c);
void SetTextBackground(uint8_t c);
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void ClearScreen();
// The colour table (console/dac.h): returns at the start of the next
// display frame (the backend's 70 Hz clock), and each entry's six-bit
// components set and read as the DAC's data register takes them.
void WaitRetrace();
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void ClearToLineEnd();
void ConsoleWrite(std::string_view bytes);
void ConsoleWrite(char byte);
void ConsoleWriteLine();
uint8_t ReadKey();

// Where a failed operation happened, shown as SSSS:OOOO in the runtime-error line.
struct IoLocation {
  uint16_t segment;
  uint16_t offset;
};

// Ends the program with the runtime-error line when error is not 0.
void IoCheck(int error, IoLocation where);
[[noreturn]] void RuntimeError(int code, IoLocation where);

// The runtime-error line for a code and a location, with its CR LF.
void FormatRuntimeError(int code, IoLocation where, char out[48]);
