/*
 * Each reported size goes through SizeTake, whose record of the single resize request then decides
 * when the notice is due and whether a size is given back.
 */
#include "backends/vt/sizenotice.h"

#include <cstdio>

#include "backends/clock/clock.h"
#include "console/console.h"

bool SizeTake(TerminalSize& s, int columns, int rows, int64_t now, bool may_ask) {
  s.columns = columns > 0 && rows > 0 ? columns : 0;
  s.rows = columns > 0 && rows > 0 ? rows : 0;
  s.too_small = s.columns != 0 && (s.columns < ScreenColumns || s.rows < ScreenRows);
  s.notice_shown = false;
  // Exactly the screen's size, reported before notice_due, counts as obeying; a later change is
  // not undone at the end.
  if (s.asked && !s.resized && now < s.notice_due) {
    s.resized = s.columns == ScreenColumns && s.rows == ScreenRows;  // it did as asked
  }
  if (!s.too_small || s.asked || !may_ask) return false;
  s.asked = true;
  s.asked_columns = s.columns;
  s.asked_rows = s.rows;
  s.notice_due = now + int64_t{ResizeWaitMilliseconds} * 1000000;
  return true;
}

bool SizeNoticeDue(const TerminalSize& s) {
  // Once asked, a later shrink finds notice_due already past, so its notice comes without a wait.
  return s.too_small && !s.notice_shown && (!s.asked || MonotonicNow() >= s.notice_due);
}

size_t SizeGiveBack(const TerminalSize& s, char* out, size_t cap) {
  if (!s.resized) return 0;
  int n = std::snprintf(out, cap, "\x1b[8;%d;%dt", s.asked_rows, s.asked_columns);
  return n > 0 ? static_cast<size_t>(n) : 0;
}
