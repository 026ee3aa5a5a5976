#pragma once
// A backend without a terminal: keys come from a script, frames are instant,
// and the screen stays in memory for whoever wants to look at it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

// In a key script this stands for Ctrl-Break.
constexpr int KeyScriptBreak = -2;

// Turns a readable key script into key codes. Plain characters stand for
// themselves; braces name keys: {Enter} {Esc} {Bs} {Tab} {Up} {Down} {Left}
// {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del} {F1}..{F12} {Break}, and {#n}
// is the byte n. "{{" is a literal brace. Returns false on a malformed script.
bool ParseKeyScript(std::string_view script, std::vector<int>& keys);

class HeadlessBackend : public ConsoleBackend {
 public:
  HeadlessBackend() = default;
  explicit HeadlessBackend(std::vector<int> keys) : keys_(std::move(keys)) {}

  // What a run leaves behind.
  std::string standard_output;
  uint32_t frames = 0;         // WaitFrame calls
  uint32_t key_reads = 0;      // NextKeyCode calls
  // Called at every WaitFrame and before every key read, if set: the place
  // for a test or a tool to look at the screen while the run goes on.
  std::function<void(bool frame)> observer;

  int NextKeyCode() override;
  bool BreakPending() override { return break_pending_; }
  void DiscardKeys() override { next_ = keys_.size(); }
  void Present() override {}
  void WaitFrame() override;
  void StandardOutput(std::string_view text) override { standard_output.append(text); }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  bool break_pending_ = false;
};
