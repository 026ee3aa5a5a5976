#include "console/vt/vtbackend.h"

#include <chrono>
#include <cstdlib>

// Frames: a 70 Hz clock from the start of the session. A wait for the next
// frame sleeps in the backend's wait and keeps reading keys meanwhile. A
// frame whose predecessor the terminal has not yet taken is skipped; the
// screen is always drawn whole before a key read and at the end.

namespace {

// One frame, built whole and written with one write.
char FrameBuffer[VtFrameBytes];

}  // namespace

int EscDelayFromEnvironment(int default_milliseconds) {
  const char* value = getenv("ESCDELAY");
  if (value == nullptr || *value == '\0') return default_milliseconds;
  long ms = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return default_milliseconds;  // not a number: not meant for us
    if (ms <= EscDelayMost) ms = ms * 10 + (*p - '0');
  }
  if (ms < EscDelayLeast) return EscDelayLeast;
  if (ms > EscDelayMost) return EscDelayMost;
  return static_cast<int>(ms);
}

int64_t MonotonicNow() {
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
}

void VtBackend::ResetCore(const VtOptions& options) {
  options_ = options;
  KeyDecoderReset(decoder_, options.cp437);
  SetEscDelay(esc_default_ms_);
  count_ = head_ = 0;
  break_ = output_lost_ = input_ended_ = false;
  too_small_ = notice_shown_ = redraw_ = false;
  last_cursor_visible_ = true;
  columns_ = rows_ = 0;
  shown_ = VtState{};
  clock_base_ = MonotonicNow();
  busy_until_ = 0;
  frames_skipped_ = 0;
}

void VtBackend::SetEscDelay(int milliseconds) {
  esc_default_ms_ = milliseconds;
  esc_delay_ns_ = int64_t{EscDelayFromEnvironment(milliseconds)} * 1000000;
}

bool VtBackend::BreakPending() { return break_; }

void VtBackend::DiscardKeys() {
  count_ = 0;
  head_ = 0;
}

void VtBackend::NoteInputEnded() {
  // End of input or a hang-up: the run ends as with Ctrl-Break.
  input_ended_ = true;
  break_ = true;
}

void VtBackend::NoteOutputLost() {
  output_lost_ = true;
  NoteInputEnded();
}

void VtBackend::SetSize(int columns, int rows) {
  columns_ = columns > 0 && rows > 0 ? columns : 0;
  rows_ = columns > 0 && rows > 0 ? rows : 0;
  too_small_ = columns_ != 0 && (columns_ < ScreenColumns || rows_ < ScreenRows);
  notice_shown_ = false;
  Redraw();
}

void VtBackend::Redraw() {
  shown_.valid = false;
  redraw_ = true;
}

void VtBackend::TakeCodes(const int16_t* codes, int n) {
  for (int i = 0; i < n; ++i) {
    if (codes[i] == KeyCodeBreak) {
      break_ = true;
    } else if (!too_small_ && count_ < QueueSize) {
      // While the size notice is up, keys are not taken as answers.
      queue_[(head_ + count_) % QueueSize] = codes[i];
      ++count_;
    }
  }
}

bool VtBackend::CanTakeInput() const { return !input_ended_ && count_ <= QueueSize - ReadChunk * KeyDecodeMaxCodes; }

// Both deadlines run from the last byte read. A burst (a paste, a key held
// down while a fade runs and nobody reads keys) can fill the queue so that
// reading stops with an ESC last and the rest of its sequence unread: so a
// deadline only counts once everything that arrived has been read.
void VtBackend::TakeInput(const uint8_t* bytes, size_t length) {
  int16_t codes[KeyDecodeMaxCodes];
  for (size_t i = 0; i < length; ++i) TakeCodes(codes, KeyDecodeByte(decoder_, bytes[i], codes));
  int64_t now = MonotonicNow();
  if (KeyDecoderAwaitsDelay(decoder_)) esc_deadline_ = now + esc_delay_ns_;
  int64_t sequence_delay = int64_t{SequenceDelayMilliseconds} * 1000000;
  if (KeyDecoderInSequence(decoder_))
    sequence_deadline_ = now + (sequence_delay > esc_delay_ns_ ? sequence_delay : esc_delay_ns_);
}

int64_t VtBackend::InputDeadline(int64_t deadline) const {
  if (!CanTakeInput()) return deadline;  // the waits read nothing: no decision either
  int64_t mine = -1;
  if (KeyDecoderAwaitsDelay(decoder_)) mine = esc_deadline_;
  if (KeyDecoderInSequence(decoder_)) mine = sequence_deadline_;
  if (mine >= 0 && (deadline < 0 || mine < deadline)) return mine;
  return deadline;
}

void VtBackend::CheckInputDeadline() {
  bool esc = KeyDecoderAwaitsDelay(decoder_);
  bool sequence = KeyDecoderInSequence(decoder_);
  if (!esc && !sequence) return;
  int64_t now = MonotonicNow();
  if (now < (esc ? esc_deadline_ : sequence_deadline_)) return;
  if (!CanTakeInput() || InputPending()) return;
  if (esc) {
    int16_t codes[KeyDecodeMaxCodes];
    TakeCodes(codes, KeyDecodeDelayPassed(decoder_, codes));
  } else {
    KeyDecodeSequenceDeadlinePassed(decoder_);
  }
}

void VtBackend::Render(bool cursor_visible) {
  last_cursor_visible_ = cursor_visible;
  redraw_ = false;
  if (output_lost_) return;
  if (too_small_) {
    if (!notice_shown_) {
      WriteOutput(FrameBuffer, VtRenderNotice(columns_, rows_, shown_, FrameBuffer, sizeof FrameBuffer));
      notice_shown_ = true;
    }
    return;
  }
  for (int pass = 0; pass < 4 && !output_lost_; ++pass) {
    size_t n = VtRender(Screen, cursor_visible, shown_, options_, FrameBuffer, sizeof FrameBuffer);
    int64_t before = MonotonicNow();
    WriteOutput(FrameBuffer, n);
    int64_t after = MonotonicNow();
    // Give the terminal as long again as it took to take this frame.
    busy_until_ = after + (after - before);
    if (VtComplete(Screen, shown_, options_)) break;
  }
}

int VtBackend::NextKeyCode() {
  for (;;) {
    HandleEvents();
    if (BreakPending()) return -1;
    if (redraw_) Render(last_cursor_visible_);
    if (count_ > 0 && !too_small_) {
      int16_t code = queue_[head_];
      head_ = (head_ + 1) % QueueSize;
      --count_;
      return code;
    }
    WaitForInput(InputDeadline(-1));
    CheckInputDeadline();
  }
}

void VtBackend::Present() {
  HandleEvents();
  if (!BreakPending()) Render(true);
}

void VtBackend::WaitFrame() {
  HandleEvents();
  if (BreakPending()) return;  // the run is ending: no more waiting
  if (too_small_ || (MonotonicNow() >= busy_until_ && !OutputBackedUp())) {
    Render(false);
  } else {
    ++frames_skipped_;
  }
  // Sleep to the next tick of the frame clock, taking keys meanwhile.
  int64_t now = MonotonicNow();
  int64_t frame = (now - clock_base_) * FramesPerSecond / 1000000000 + 1;
  int64_t next = clock_base_ + frame * 1000000000 / FramesPerSecond;
  while (MonotonicNow() < next) {
    WaitForInput(InputDeadline(next));
    CheckInputDeadline();
    HandleEvents();
    if (BreakPending()) return;
  }
}

void VtBackend::StandardOutput(std::string_view) {
  // The line is on the virtual screen already, at the cursor: show it now,
  // so it stays on the terminal after the end.
  Render(true);
}
