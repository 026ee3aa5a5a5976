#pragma once
// The keys on their way from the terminal's bytes to NextKeyCode: the key
// decoder, the queue of decoded keys, and the two deadlines of the decoder's
// waits (a lone ESC's Escape delay, a sequence cut off). Pure: the backend
// hands in the time.
#include <cstdint>

#include "backends/vt/keydecode.h"

// A lone ESC is the Escape key when nothing follows it within this delay.
// Terminals send a key's whole sequence in one write, so what follows an ESC
// as part of a sequence arrives at once; 30 ms waits out a sequence split by
// a slow link without making Escape feel late. (Inside tmux its own
// escape-time adds to this: `set -sg escape-time 10` is a good setting.)
// The ESCDELAY environment variable, in milliseconds as curses programs read
// it, overrides this and any backend's own default (EscDelayFromEnvironment).
constexpr int EscDelayMilliseconds = 30;

// ESCDELAY is taken within these bounds: at least a millisecond, and at most
// a second (beyond that Escape is no longer a key one can use).
constexpr int EscDelayLeast = 1;
constexpr int EscDelayMost = 1000;

// The Escape delay a backend whose own default is this should use: ESCDELAY's
// value when it is set to a number (brought within the bounds above),
// otherwise the default.
int EscDelayFromEnvironment(int default_milliseconds);

// A sequence (or a terminal's reply) that stops in the middle is given up
// when nothing more has come for this long, or for the Escape delay if that
// is longer: what it collected is dropped and what follows is decoded as
// usual. Longer than the Escape delay, because a reply cut by a slow link
// must not lose its tail to the keys; short enough that text typed after a
// pause comes through.
constexpr int SequenceDelayMilliseconds = 100;

struct KeyInput {
  KeyDecoder decoder{};
  int esc_default_ms = EscDelayMilliseconds;  // the backend's own default
  int64_t esc_delay_ns = int64_t{EscDelayMilliseconds} * 1000000;  // in force (ESCDELAY over the default)
  int64_t esc_deadline = 0;
  int64_t sequence_deadline = 0;
  static constexpr int QueueSize = 4096;
  int16_t queue[QueueSize] = {};
  int head = 0;
  int count = 0;
};

// The Escape delay from this default (ESCDELAY overrides it).
void KeyInputSetEscDelay(KeyInput& input, int default_milliseconds);

// A key at the end of the queue; dropped when the queue is full.
void KeyInputPush(KeyInput& input, int16_t code);
// The first key of the queue; false when there is none.
bool KeyInputPop(KeyInput& input, int16_t& code);
void KeyInputClear(KeyInput& input);
// The queue has room for this many more keys.
bool KeyInputHasRoom(const KeyInput& input, int codes);

// After the bytes that came at now: the deadline of what the decoder waits
// for (a lone ESC, a sequence not yet ended), which runs from the last byte.
void KeyInputStartDeadline(KeyInput& input, int64_t now);
// That deadline, while the decoder waits (-1: it does not).
int64_t KeyInputDeadline(const KeyInput& input);
