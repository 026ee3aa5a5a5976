#include "backends/vt/vtbackend.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "backends/clock/clock.h"

// Frames: a 70 Hz clock from the start of the session. A wait for the next
// frame sleeps in the backend's wait and keeps reading keys meanwhile. A
// frame whose predecessor the terminal has not yet taken is skipped; the
// screen is always drawn whole before a key read and at the end.

namespace {

constexpr char StatusReport[] = "\x1b[5n";

// The two screens are the same in all the renderer reads of them.
bool SameToRender(const VirtualScreen& a, const VirtualScreen& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.column == b.column && a.row == b.row &&
         a.bells == b.bells && std::memcmp(a.dac, b.dac, sizeof a.dac) == 0;
}

}  // namespace

void VtBackend::ResetCore(const VtOptions& options) {
  SetOptions(options);
  query_.answers = TerminalAnswers{};
  query_.open = query_.waiting = false;
  query_.round_trip = 0;
  KeyDecoderReset(input_.decoder, options.cp437);
  SetEscDelay(input_.esc_default_ms);
  KeyInputClear(input_);
  break_ = output_lost_ = input_ended_ = false;
  end_cause_ = SessionEnd::None;
  idle_ns_ = 0;
  session_end_ = -1;
  last_input_ = MonotonicNow();
  redraw_ = charset_fixed_ = false;
  size_ = TerminalSize{};
  last_cursor_visible_ = true;
  shown_ = VtState{};
  PacingReset(pacing_, MonotonicNow());
}

void VtBackend::SetEscDelay(int milliseconds) {
  KeyInputSetEscDelay(input_, milliseconds);
}

void VtBackend::SetOptions(const VtOptions& options) {
  options_ = options;
  restore_length_ = 0;
  auto add = [this](const char* text) {
    size_t n = strlen(text);
    std::memcpy(restore_ + restore_length_, text, n);
    restore_length_ += n;
  };
  add(VtRestoreSequence);
  if (options.color == ColorMethod::Palette) add(options.linux_palette ? VtLinuxPaletteResetSequence : VtPaletteResetSequence);
  Redraw();
  RestoreChanged();
}

void VtBackend::QueryTerminal(ColorChoice choice, const TerminalHints& hints, int wait_ms) {
  query_.answers = TerminalAnswers{};
  query_.choice = choice;
  query_.hints = hints;
  query_.open = query_.waiting = true;
  const char* queries = QueryText(hints);
  query_.sent = MonotonicNow();
  query_.bytes = strlen(queries);
  WriteOutput(queries, query_.bytes);
  int64_t wait = int64_t{wait_ms} * 1000000;
  int64_t latest = MonotonicNow() + wait + int64_t{QueryLineMilliseconds} * 1000000;
  int64_t deadline = MonotonicNow() + wait;
  while (!query_.answers.attributes && !BreakPending() && !InputEnded()) {
    int64_t now = MonotonicNow();
    // The wait runs from when the query has left: on a slow line it is
    // still on its way for a while.
    if (OutputBackedUp() && now + wait > deadline) deadline = now + wait < latest ? now + wait : latest;
    if (now >= deadline) break;
    int64_t next = deadline < now + 10000000 ? deadline : now + 10000000;  // output drains unseen
    WaitTurn(next);
    HandleEvents();
  }
  query_.waiting = false;
  ApplyAnswers();
}

void VtBackend::ApplyAnswers() {
  VtOptions options = OptionsForAnswers(options_, query_, charset_fixed_);
  // Keys from now on, as the terminal sends them.
  if (!charset_fixed_ && query_.answers.probe_columns != 0) input_.decoder.cp437 = options.cp437;
  if (options.color != options_.color || options.family != options_.family || options.cp437 != options_.cp437 ||
      options.linux_palette != options_.linux_palette || options.synchronized != options_.synchronized) {
    SetOptions(options);
  }
  PacingFromAnswers(pacing_, query_.answers.status_report);
}

void VtBackend::SettleReplies(int milliseconds) {
  if (!pacing_.report_pacing || output_lost_) return;
  WriteOutput(StatusReport, sizeof StatusReport - 1);
  ++pacing_.reports_outstanding;
  int64_t deadline = MonotonicNow() + int64_t{milliseconds} * 1000000;
  while (pacing_.reports_outstanding > 0 && !input_ended_ && MonotonicNow() < deadline) {
    WaitTurn(deadline);
  }
}

void VtBackend::TakeReply(const TerminalReply& r) {
  if (IsStatusReport(r)) {
    // The terminal has taken everything before the report. Before DA1's
    // answer it is the query's own (a terminal answers in order).
    if (query_.open) {
      query_.answers.status_report = true;
    } else {
      PacingTakeStatusReport(pacing_);
    }
    return;
  }
  // DA1's answer after the wait: the answers count from now on.
  if (QueryTakeReply(query_, r, MonotonicNow()) && !query_.waiting) ApplyAnswers();
}

bool VtBackend::BreakPending() { return break_; }

void VtBackend::DiscardKeys() { KeyInputClear(input_); }

void VtBackend::SetLimits(int64_t idle_ms, int64_t session_ms) {
  int64_t now = MonotonicNow();
  idle_ns_ = idle_ms > 0 ? idle_ms * 1000000 : 0;
  last_input_ = now;
  session_end_ = session_ms > 0 ? now + session_ms * 1000000 : -1;
}

void VtBackend::NoteEnd(SessionEnd cause) {
  if (end_cause_ == SessionEnd::None) end_cause_ = cause;
  break_ = true;
}

void VtBackend::NoteSignal(int signal) {
  // A hang-up of the terminal (or of the session it runs in) is the caller
  // gone; an interrupt is Ctrl-C sent as a signal; any other is a stop.
  if (signal == SIGHUP) {
    NoteEnd(SessionEnd::HungUp);
  } else if (signal == SIGINT) {
    NoteEnd(SessionEnd::Interrupted);
  } else {
    NoteEnd(SessionEnd::Stopped);
  }
}

void VtBackend::NoteInputEnded() {
  if (input_ended_) return;
  input_ended_ = true;
  // Nothing more can follow: a lone ESC is Escape now, a sequence cut off
  // is dropped.
  int16_t codes[KeyDecodeMaxCodes];
  if (KeyDecoderAwaitsDelay(input_.decoder)) TakeCodes(codes, KeyDecodeDelayPassed(input_.decoder, codes));
  KeyDecodeSequenceDeadlinePassed(input_.decoder);
}

void VtBackend::NoteHungUp() {
  input_ended_ = true;
  NoteEnd(SessionEnd::HungUp);
}

int64_t VtBackend::WriteStallLimit() const { return idle_ns_ > 0 ? idle_ns_ : int64_t{60} * 1000000000; }

int64_t VtBackend::LimitDeadline() const {
  int64_t deadline = session_end_;
  if (idle_ns_ > 0 && (deadline < 0 || last_input_ + idle_ns_ < deadline)) deadline = last_input_ + idle_ns_;
  return deadline;
}

void VtBackend::CheckLimits() {
  if (input_ended_) return;
  int64_t now = MonotonicNow();
  SessionEnd cause = SessionEnd::None;
  if (session_end_ >= 0 && now >= session_end_) cause = SessionEnd::TimeUp;
  if (idle_ns_ > 0 && now >= last_input_ + idle_ns_) cause = SessionEnd::Idle;
  if (cause == SessionEnd::None) return;
  input_ended_ = true;
  NoteEnd(cause);
}

void VtBackend::NoteOutputLost() {
  output_lost_ = true;
  NoteHungUp();
}

void VtBackend::SetSize(int columns, int rows) {
  if (SizeTake(size_, columns, rows, MonotonicNow(), !break_ && !output_lost_)) {
    WriteOutput(ResizeRequest, sizeof ResizeRequest - 1);
  }
  Redraw();
}

void VtBackend::Redraw() {
  shown_.valid = false;
  redraw_ = true;
}

void VtBackend::TakeCodes(const int16_t* codes, int n) {
  for (int i = 0; i < n; ++i) {
    if (codes[i] == KeyCodeBreak) {
      NoteEnd(SessionEnd::Interrupted);
    } else if (!size_.too_small) {
      KeyInputPush(input_, codes[i]);  // while the size notice is up, keys are not taken as answers
    }
  }
}

bool VtBackend::CanTakeInput() const { return !input_ended_ && KeyInputHasRoom(input_, ReadChunk * KeyDecodeMaxCodes); }

// Both deadlines run from the last byte read. A burst (a paste, a key held
// down while a fade runs and nobody reads keys) can fill the queue so that
// reading stops with an ESC last and the rest of its sequence unread: so a
// deadline only counts once everything that arrived has been read.
void VtBackend::TakeInput(const uint8_t* bytes, size_t length) {
  int16_t codes[KeyDecodeMaxCodes];
  TerminalReply reply;
  if (length > 0) last_input_ = MonotonicNow();
  for (size_t i = 0; i < length; ++i) {
    TakeCodes(codes, KeyDecodeByte(input_.decoder, bytes[i], codes));
    if (KeyDecoderTakeReply(input_.decoder, reply)) TakeReply(reply);
  }
  KeyInputStartDeadline(input_, MonotonicNow());
}

int64_t VtBackend::InputDeadline(int64_t deadline) const {
  if (!CanTakeInput()) return deadline;  // the waits read nothing: no decision either
  int64_t mine = KeyInputDeadline(input_);
  if (mine >= 0 && (deadline < 0 || mine < deadline)) return mine;
  return deadline;
}

void VtBackend::CheckInputDeadline() {
  int64_t due = KeyInputDeadline(input_);
  if (due < 0 || MonotonicNow() < due) return;
  if (!CanTakeInput() || InputPending()) return;
  if (KeyDecoderAwaitsDelay(input_.decoder)) {
    int16_t codes[KeyDecodeMaxCodes];
    TakeCodes(codes, KeyDecodeDelayPassed(input_.decoder, codes));
  } else {
    KeyDecodeSequenceDeadlinePassed(input_.decoder);
  }
}

void VtBackend::WaitTurn(int64_t deadline) {
  int64_t limit = LimitDeadline();
  if (limit >= 0 && (deadline < 0 || limit < deadline)) deadline = limit;
  WaitForInput(InputDeadline(deadline));
  CheckInputDeadline();
  CheckLimits();
}

void VtBackend::GiveBackScreen(bool abnormal, std::string_view more) {
  if (output_lost_) return;
  Render(true);  // the last screen, with the cursor where the virtual one is
  WriteOutput(restore_, restore_length_);
  char size[32];
  size_t n = SizeGiveBack(size_, size, sizeof size);  // its own size, after it made itself 80x25 when asked
  if (n > 0) WriteOutput(size, n);
  WriteOutput(more.data(), more.size());
  if (abnormal) WriteOutput(AbnormalEndSequence, sizeof AbnormalEndSequence - 1);
  SettleReplies(SettleMilliseconds);
}

void VtBackend::Render(bool cursor_visible) { RenderScreen(cursor_visible, false); }

void VtBackend::RenderScreen(bool cursor_visible, bool frame) {
  last_cursor_visible_ = cursor_visible;
  redraw_ = false;
  if (output_lost_) return;
  if (size_.too_small) {
    if (SizeNoticeDue(size_)) {
      WriteOutput(frame_.get(), VtRenderNotice(size_.columns, size_.rows, shown_, frame_.get(), VtFrameBytes));
      size_.notice_shown = true;
    }
    return;
  }
  // Nothing to send: the terminal shows this screen already, and no report
  // is due for a picture drawn before the terminal's answers came.
  bool report_due = frame && pacing_.report_pacing && pacing_.picture_unconfirmed;
  if (!report_due && shown_.valid && rendered_current_ && cursor_visible == rendered_cursor_visible_ &&
      SameToRender(Screen, rendered_)) {
    return;
  }
  rendered_current_ = false;
  constexpr size_t ReportLength = sizeof StatusReport - 1;
  for (int pass = 0; pass < 4 && !output_lost_; ++pass) {
    size_t n = VtRender(Screen, cursor_visible, shown_, options_, frame_.get(), VtFrameBytes - ReportLength);
    bool complete = VtComplete(Screen, shown_, options_);
    bool ask = PacingAsksReport(pacing_, frame, complete, n);
    if (ask) {
      std::memcpy(frame_.get() + n, StatusReport, ReportLength);
      n += ReportLength;
    }
    PacingWritten(pacing_, n, ask, ask ? MonotonicNow() : 0);
    int64_t before = MonotonicNow();
    WriteOutput(frame_.get(), n);
    int64_t after = MonotonicNow();
    // Give the terminal as long again as it took to take this frame.
    pacing_.busy_until = after + (after - before);
    if (complete) {
      rendered_ = Screen;
      rendered_current_ = true;
      rendered_cursor_visible_ = cursor_visible;
      break;
    }
  }
}

int VtBackend::NextKeyCode() {
  for (;;) {
    HandleEvents();
    if (BreakPending()) return -1;
    if (redraw_ || SizeNoticeDue(size_)) Render(last_cursor_visible_);
    int16_t code = 0;
    if (!size_.too_small && KeyInputPop(input_, code)) return code;
    if (input_ended_) {
      NoteEnd(SessionEnd::HungUp);  // a key is needed and none can come
      return -1;
    }
    // While the terminal may still follow the request to resize, the wait
    // ends when the notice is due.
    WaitTurn(size_.too_small && !size_.notice_shown ? size_.notice_due : -1);
  }
}

void VtBackend::Present() {
  HandleEvents();
  if (!BreakPending()) Render(true);
}

int64_t VtBackend::ReportPatience() const { return ::ReportPatience(pacing_, query_.bytes, query_.round_trip); }

bool VtBackend::FrameTaken() {
  int64_t now = MonotonicNow();
  return PacingFrameTaken(pacing_, now, OutputBackedUp(), ReportPatience());
}

int64_t VtBackend::FrameCheckDeadline(int64_t deadline) {
  int64_t now = MonotonicNow();
  return PacingCheckDeadline(pacing_, now, deadline, OutputBackedUp());
}

void VtBackend::WaitFrame() {
  HandleEvents();
  if (BreakPending()) return;  // the run is ending: no more waiting
  if (size_.too_small || FrameTaken()) {
    bool drawing = PacingNewPicture(pacing_, Screen.cells);
    RenderScreen(false, true);
    if (drawing && pacing_.report_pacing) {
      pacing_.picture_unconfirmed = false;
      // New cells, not only new colours (an artwork drawn while the colour
      // table is black): the fade that follows starts once the terminal
      // shows them, however slowly the line carries them, so that it fades
      // in rather than appearing at once.
      while (!FrameTaken() && pacing_.report_pacing) {
        WaitTurn(FrameCheckDeadline(pacing_.report_asked_at + ReportPatience()));
        HandleEvents();
        if (BreakPending()) return;
      }
      pacing_.clock_base = MonotonicNow();
    }
  } else {
    ++pacing_.frames_skipped;
  }
  // Sleep to the next tick of the frame clock, taking keys meanwhile.
  int64_t next = NextFrameTick(pacing_, MonotonicNow());
  while (MonotonicNow() < next) {
    WaitTurn(next);
    HandleEvents();
    if (BreakPending()) return;
  }
}

void VtBackend::StandardOutput(std::string_view) {
  // The line is on the virtual screen already, at the cursor: show it now,
  // so it stays on the terminal after the end.
  Render(true);
}

std::string_view VtBackend::EndNotice() {
  switch (end_cause_) {
    case SessionEnd::Idle: {
      int64_t seconds = idle_ns_ / 1000000000;
      bool minutes = seconds >= 60 && seconds % 60 == 0;
      int64_t n = minutes ? seconds / 60 : seconds;
      std::snprintf(end_notice_, sizeof end_notice_, "No key for %lld %s%s: the session is closed.",
                    static_cast<long long>(n), minutes ? "minute" : "second", n == 1 ? "" : "s");
      return end_notice_;
    }
    case SessionEnd::TimeUp: return "The session's time is up: the session is closed.";
    case SessionEnd::Stopped: return "The program is being stopped: the session is closed.";
    default: return {};  // Ctrl-C, or nobody left to read it
  }
}
