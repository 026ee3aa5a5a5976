#pragma once
// What a terminal can do and the colour method it gets: the method asked
// for, what the environment or a terminal type hints before the terminal is
// asked, what it answered, and the choices made of them. The terminals known
// by name are one table (capabilities.cpp).
#include <cstdint>

#include "backends/vt/vtrender.h"

// The colour method asked for (--color): one of the methods, or Auto, the
// best the terminal takes.
enum class ColorChoice : uint8_t { Auto, Palette, Truecolor, Xterm256, Ansi16 };

// "auto", "palette", "truecolor", "256" or "16"; false for anything else.
bool ParseColorChoice(const char* name, ColorChoice& choice);

// What the environment says about the terminal before it is asked.
struct TerminalHints {
  bool truecolor = false;      // COLORTERM=truecolor or 24bit
  bool linux_console = false;  // TERM=linux: palette by ESC ] P, and it takes only DA1 and DSR as queries
  bool colours_256 = false;    // TERM names a terminal with 256 colours
  bool bbs_type = false;       // the terminal's type names a BBS terminal (IsBbsTerminalType)
};

// The hints of a local terminal, from TERM and COLORTERM (nullptr: not set).
TerminalHints HintsFromEnvironment(const char* term, const char* colorterm);

// The hints of a caller's terminal type (a telnet client's TERMINAL-TYPE):
// there the environment's TERM and COLORTERM are the server's, not the
// caller's. "XTERM..." (which PuTTY always says) and the other modern
// emulators take 24-bit colour; "linux" is the Linux console; "...256color"
// takes 256; "ANSI", "ANSI-BBS", "syncterm" and the like are BBS terminals.
TerminalHints HintsFromTerminalType(const char* type);

// The character set a caller's terminal type stands for: true for CP437 (the
// BBS terminals, "ANSI", "ansi-bbs", "syncterm", ..., and any type not known
// to show UTF-8), false for UTF-8. Case is ignored; an empty type (no
// answer) is CP437.
bool TerminalTypeIsCp437(const char* type);

// A terminal type (TERM, a telnet client's TERMINAL-TYPE) that names a BBS
// terminal: "ANSI", "ANSI-BBS", "ansi.sys", "pcansi", "syncterm", case
// ignored.
bool IsBbsTerminalType(const char* type);

// What the terminal answered to the queries.
struct TerminalAnswers {
  bool attributes = false;     // DA1: every earlier query has been answered or ignored
  bool bbs_terminal = false;   // DA1 as CSI = 67;84;... c ("CT", the BBS terminal)
  bool palette = false;        // answered the OSC 4 query: its palette can be set
  bool synchronized = false;   // DECRPM: it knows mode 2026
  bool status_report = false;  // answered DSR: it reports when it has taken what went before
  char version[64] = {};       // XTVERSION: the terminal's name and version
  // The character-set probe: a two-byte UTF-8 character moved the cursor by
  // this many columns (1: UTF-8; 2: a single-byte set, CP437); 0: no answer.
  int probe_columns = 0;
};

// The best colour method for a terminal: the palette where it can be set;
// 24-bit colour where announced (COLORTERM) or where the terminal is known
// to take it; otherwise 256 colours where TERM or an XTVERSION answer says
// the terminal is a modern one, and 16 colours where nothing is known.
ColorMethod PickColorMethod(const TerminalHints& hints, const TerminalAnswers& answers);

// The terminal's family (vtrender.h): the BBS terminal where its DA1 answer
// says so; xterm-like where it answered otherwise (DA1 as CSI ? ... c, an
// XTVERSION or palette answer: BBS terminals give none of these); where it
// did not answer, a BBS terminal when its type names one or the session is
// in CP437 (what a BBS terminal shows), and xterm-like when neither.
TerminalFamily PickTerminalFamily(const TerminalHints& hints, const TerminalAnswers& answers, bool cp437);
