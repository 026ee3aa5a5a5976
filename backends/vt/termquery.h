#pragma once
// The capability query: what is asked of the terminal at the start, and what
// its replies tell, kept apart from the keys by the key decoder. Pure: the
// backend writes the query, waits, and hands each reply here.
#include <cstddef>
#include <cstdint>

#include "backends/vt/capabilities.h"
#include "backends/vt/keydecode.h"
#include "backends/vt/vtrender.h"

struct TerminalQuery {
  bool open = false;     // asked, and DA1 (answered last) not yet
  bool waiting = false;  // the start is still waiting for the answers
  ColorChoice choice = ColorChoice::Auto;  // what was asked for (--color)
  TerminalHints hints;
  int64_t sent = 0;        // when it was written (monotonic ns)
  size_t bytes = 0;        // its length
  int64_t round_trip = 0;  // from sent to DA1's answer
  TerminalAnswers answers;
};

// What is asked, in one write, DA1 last: the character-set probe, XTVERSION,
// an OSC 4 query of one palette entry, DECRQM for synchronized output, DSR
// and DA1. The Linux console is asked only what it answers.
const char* QueryText(const TerminalHints& hints);

// A status report (DSR's answer): the terminal has taken everything before
// it.
bool IsStatusReport(const TerminalReply& reply);

// What a reply (not a status report) tells an open query; true when it was
// DA1's answer, which closes the query (now: when it came).
bool QueryTakeReply(TerminalQuery& query, const TerminalReply& reply, int64_t now);

// The options for what the query found: the colour method (the choice, or
// on Auto the best for the answers), the terminal's family, synchronized
// output, and, unless the character set is fixed, the set the probe showed.
VtOptions OptionsForAnswers(const VtOptions& options, const TerminalQuery& query, bool charset_fixed);
