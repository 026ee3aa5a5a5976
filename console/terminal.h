#pragma once
// The console on a real terminal: raw mode on the controlling terminal, the
// virtual screen drawn by difference at its top left (console/vtrender.h),
// keys decoded as a PC keyboard reports them (console/keydecode.h), a 70 Hz
// frame clock for the fades, and the terminal given back as it was on every
// end. One at a time per process: it owns the signal handlers while started.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/keydecode.h"
#include "console/vtrender.h"

// A lone ESC is the Escape key when nothing follows it within this delay.
// Terminals send a key's whole sequence in one write, so what follows an ESC
// as part of a sequence arrives at once; 30 ms waits out a sequence split by
// a slow link without making Escape feel late. (Inside tmux its own
// escape-time adds to this: `set -sg escape-time 10` is a good setting.)
constexpr int EscDelayMilliseconds = 30;

// VGA text mode shows 70 frames a second; the fades step once per frame.
constexpr int FramesPerSecond = 70;

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend() = default;
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Takes over the terminal on in_fd (keys) and out_fd (screen), both
  // terminals: saves their modes, sets raw mode, installs the signal
  // handlers. Draws nothing yet: the first Present or WaitFrame does. On failure returns false with a one-line
  // reason in message, and the terminal is left as it was.
  bool Start(int in_fd, int out_fd, char* message, size_t message_size);

  // Shows the screen as it stands (the cursor where the virtual one is),
  // resets the attributes, shows the cursor, waits for the output to drain
  // and gives back the terminal modes and signal handlers. Safe to call
  // more than once.
  void Finish();

  int NextKeyCode() override;
  bool BreakPending() override;
  void DiscardKeys() override;
  void Present() override;
  void WaitFrame() override;
  void StandardOutput(std::string_view text) override;

  // For tests: whether the terminal is too small and shows the size notice,
  // and how many frames were not drawn because the output was backed up.
  bool TooSmall() const { return too_small_; }
  uint32_t FramesSkipped() const { return frames_skipped_; }

 private:
  void Service();
  void WaitForInput(int64_t deadline_ns);
  void ReadInput();
  void TakeCodes(const int16_t* codes, int n);
  void Render(bool cursor_visible);
  void WriteAll(const char* bytes, size_t length);
  bool OutputBackedUp(int64_t now);
  void CheckSize();
  void Suspend();
  void SetRawMode();
  void Lost();

  bool started_ = false;
  int in_ = -1;
  int out_ = -1;
  bool separate_out_ = false;  // out_ is another terminal than in_, with modes of its own
  bool output_dead_ = false;
  bool input_dead_ = false;
  bool break_ = false;
  bool too_small_ = false;
  bool notice_shown_ = false;
  bool redraw_ = false;
  bool last_cursor_visible_ = true;
  int columns_ = 0;
  int rows_ = 0;

  KeyDecoder decoder_{};
  int64_t esc_deadline_ = 0;

  static constexpr int ReadChunk = 256;
  static constexpr int QueueSize = 4096;
  int16_t queue_[QueueSize] = {};
  int head_ = 0;
  int count_ = 0;

  int64_t clock_base_ = 0;
  int64_t busy_until_ = 0;
  uint32_t frames_skipped_ = 0;  // frames before this are skipped: the terminal is still taking the last one

  VtOptions options_;
  VtState shown_;
};
