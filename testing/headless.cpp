/*
 * Feeds a run with scripted keys in place of a keyboard. ParseKeyScript turns the script into
 * codes, and HeadlessBackend hands them out one per NextKeyCode call until a break or the end of
 * the script, after which every read returns -1. The observer is called along the way, at key
 * reads and frames.
 */
#include "testing/headless.h"

#include <cstring>


namespace {

struct NamedKey {
  const char* name;
  int first;
  int second;  // -1: a single code
};

// Extended keys as the PC keyboard reports them: 0, then the scan code.
constexpr NamedKey NamedKeys[] = {
    {"Enter", 13, -1}, {"Esc", 27, -1},   {"Bs", 8, -1},     {"Tab", 9, -1},   {"Break", KeyScriptBreak, -1},
    {"Up", 0, 72},     {"Down", 0, 80},   {"Left", 0, 75},   {"Right", 0, 77}, {"Home", 0, 71},
    {"End", 0, 79},    {"PgUp", 0, 73},   {"PgDn", 0, 81},   {"Ins", 0, 82},   {"Del", 0, 83},
    {"F1", 0, 59},     {"F2", 0, 60},     {"F3", 0, 61},     {"F4", 0, 62},    {"F5", 0, 63},
    {"F6", 0, 64},     {"F7", 0, 65},     {"F8", 0, 66},     {"F9", 0, 67},    {"F10", 0, 68},
    {"F11", 0, 133},   {"F12", 0, 134},
};

}  // namespace

// Codes are appended to keys, and those added before a malformed part stay there when it returns
// false.
bool ParseKeyScript(std::string_view script, std::vector<int>& keys) {
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (c != '{') {
      // The cast keeps characters above 127 positive, apart from the negative KeyScriptBreak.
      keys.push_back(static_cast<uint8_t>(c));
      continue;
    }
    if (i + 1 < script.size() && script[i + 1] == '{') {
      keys.push_back('{');
      ++i;
      continue;
    }
    size_t close = script.find('}', i);
    if (close == std::string_view::npos) return false;
    std::string_view name = script.substr(i + 1, close - i - 1);
    i = close;
    if (!name.empty() && name[0] == '#') {
      int value = 0;
      // "#" and one to three digits; three can reach 999, hence the check against 255 below.
      if (name.size() < 2 || name.size() > 4) return false;
      for (char d : name.substr(1)) {
        if (d < '0' || d > '9') return false;
        value = value * 10 + (d - '0');
      }
      if (value > 255) return false;
      keys.push_back(value);
      continue;
    }
    bool found = false;
    for (const NamedKey& k : NamedKeys) {
      if (name == k.name) {
        keys.push_back(k.first);
        // An extended key takes two reads: {Up} gives 0, then 72.
        if (k.second >= 0) keys.push_back(k.second);
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

int HeadlessBackend::NextKeyCode() {
  ++key_reads;
  if (observer) observer(false);
  if (break_pending_) return -1;
  // A script that runs out is the end of input: like a closed terminal, it
  // ends the run as Ctrl-Break does.
  if (next_ >= keys_.size() || keys_[next_] == KeyScriptBreak) {
    // Stays set, so later reads stop at the check above and BreakPending reports it too.
    break_pending_ = true;
    return -1;
  }
  return keys_[next_++];
}

void HeadlessBackend::WaitFrame() {
  ++frames;
  if (observer) observer(true);
}
