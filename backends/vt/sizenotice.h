#pragma once
// The terminal's size and the notice shown while it is smaller than the
// screen. A terminal smaller than the screen is asked once a session to make
// itself 80x25 (ResizeRequest: xterm with window operations allowed, PuTTY,
// many others); the notice waits ResizeWaitMilliseconds for it to do so,
// and keys are not taken while it is up. Pure but for the clock.
#include <cstddef>
#include <cstdint>

constexpr int ResizeWaitMilliseconds = 500;
constexpr char ResizeRequest[] = "\x1b[8;25;80t";

struct TerminalSize {
  int columns = 0, rows = 0;  // 0 x 0: it does not say (taken as large enough)
  bool too_small = false;
  bool notice_shown = false;
  // The request to resize: sent (once a session), the size before it, when
  // the notice is due if the terminal does not follow it, and whether it did.
  bool asked = false;
  bool resized = false;
  int asked_columns = 0, asked_rows = 0;
  int64_t notice_due = 0;
};

// Takes the size the terminal gave (0 x 0 or less: it does not say); true
// when it is to be asked now to make itself 80x25, which may_ask allows (the
// run goes on and the terminal is there).
bool SizeTake(TerminalSize& size, int columns, int rows, int64_t now, bool may_ask);

// The notice is to be shown now (its wait for a resize is over).
bool SizeNoticeDue(const TerminalSize& size);

// What gives the terminal its own size back once it made itself 80x25 when
// asked, into out (cap bytes); 0 when there is nothing to give back.
size_t SizeGiveBack(const TerminalSize& size, char* out, size_t cap);
