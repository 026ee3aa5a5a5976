#include "backends/vt/keyinput.h"

#include <cstdlib>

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

void KeyInputSetEscDelay(KeyInput& k, int default_milliseconds) {
  k.esc_default_ms = default_milliseconds;
  k.esc_delay_ns = int64_t{EscDelayFromEnvironment(default_milliseconds)} * 1000000;
}

void KeyInputPush(KeyInput& k, int16_t code) {
  if (k.count >= KeyInput::QueueSize) return;
  k.queue[(k.head + k.count) % KeyInput::QueueSize] = code;
  ++k.count;
}

bool KeyInputPop(KeyInput& k, int16_t& code) {
  if (k.count == 0) return false;
  code = k.queue[k.head];
  k.head = (k.head + 1) % KeyInput::QueueSize;
  --k.count;
  return true;
}

void KeyInputClear(KeyInput& k) { k.count = k.head = 0; }

bool KeyInputHasRoom(const KeyInput& k, int codes) { return k.count <= KeyInput::QueueSize - codes; }

// A lone ESC waits for the Escape delay; a sequence for the sequence delay,
// or the Escape delay where that is longer. The decoder waits for one or
// the other, never both.
void KeyInputStartDeadline(KeyInput& k, int64_t now) {
  if (KeyDecoderAwaitsDelay(k.decoder)) k.esc_deadline = now + k.esc_delay_ns;
  int64_t sequence_delay = int64_t{SequenceDelayMilliseconds} * 1000000;
  if (KeyDecoderInSequence(k.decoder)) {
    k.sequence_deadline = now + (sequence_delay > k.esc_delay_ns ? sequence_delay : k.esc_delay_ns);
  }
}

int64_t KeyInputDeadline(const KeyInput& k) {
  if (KeyDecoderAwaitsDelay(k.decoder)) return k.esc_deadline;
  if (KeyDecoderInSequence(k.decoder)) return k.sequence_deadline;
  return -1;
}
