#pragma once
// The console on a real terminal: raw mode on the controlling terminal, the
// virtual screen drawn by difference at its top left (backends/vt/vtrender.h),
// keys decoded as a PC keyboard reports them (backends/vt/keydecode.h), a 70 Hz
// frame clock for the fades, and the terminal given back as it was on every
// end. One at a time per process: it owns the signal handlers while started.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backends/vt/vtbackend.h"

class TerminalBackend : public VtBackend {
 public:
  TerminalBackend() = default;
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Takes over the terminal on in_fd (keys) and out_fd (screen), both
  // terminals: saves their modes, sets raw mode, installs the signal
  // handlers, and asks the terminal what it can do (up to
  // QueryWaitMilliseconds) to pick the colour method, unless colors forces
  // one. Draws nothing yet: the first Present or WaitFrame does. On failure
  // returns false with a one-line reason in message, and the terminal is
  // left as it was.
  bool Start(int in_fd, int out_fd, char* message, size_t message_size, ColorChoice colors = ColorChoice::Auto);

  // Shows the screen as it stands (the cursor where the virtual one is),
  // resets the attributes and the palette, shows the cursor, waits for the
  // output to drain and gives back the terminal modes and signal handlers.
  // abnormal (Ctrl-C, a signal, a runtime error, a hang-up): the cursor then
  // goes to a new line below the screen. Safe to call more than once.
  void Finish(bool abnormal = false);

  bool BreakPending() override;

 protected:
  void HandleEvents() override;
  void WaitForInput(int64_t deadline) override;
  void WriteOutput(const char* bytes, size_t length) override;
  bool OutputBackedUp() override;
  bool InputPending() override;
  void RestoreChanged() override;

 private:
  void ReadSizeFromTerminal();
  // Takes the terminal's size again if it changed (no SIGWINCH came).
  void RecheckSize();
  void ArmEmergencyRestore();
  void Suspend();
  void SetRawMode();

  bool started_ = false;
  int in_ = -1;
  int out_ = -1;
  bool separate_out_ = false;  // out_ is another terminal than in_, with modes of its own
};
