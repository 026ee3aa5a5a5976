#include "backends/vt/capabilities.h"

#include <cstring>
#include <strings.h>

namespace {

// Where a known terminal's name is looked for; case is ignored everywhere.
enum class NameIn : uint8_t {
  TypeStart,     // the start of a terminal type (a telnet client's TERMINAL-TYPE)
  WholeType,     // a whole terminal type (TERM, or a telnet client's)
  VersionStart,  // the start of the terminal's XTVERSION answer
};

struct KnownTerminal {
  NameIn in;
  const char* name;
  bool truecolor;  // takes 24-bit colour
  bool utf8;       // a type that shows UTF-8 (a type named nowhere here is taken for CP437)
  bool bbs;        // a BBS terminal's own type
};

constexpr KnownTerminal KnownTerminals[] = {
    // Terminal types, by how they begin ("xterm-256color", "XTERM", which
    // PuTTY always says, "screen.xterm").
    {NameIn::TypeStart, "xterm", true, true, false},
    {NameIn::TypeStart, "putty", true, true, false},
    {NameIn::TypeStart, "kitty", true, true, false},
    {NameIn::TypeStart, "foot", true, true, false},
    {NameIn::TypeStart, "wezterm", true, true, false},
    {NameIn::TypeStart, "alacritty", true, true, false},
    {NameIn::TypeStart, "konsole", true, true, false},
    {NameIn::TypeStart, "gnome", true, true, false},
    {NameIn::TypeStart, "tmux", true, true, false},
    {NameIn::TypeStart, "vte", true, false, false},
    {NameIn::TypeStart, "screen", false, true, false},
    {NameIn::TypeStart, "rxvt", false, true, false},
    {NameIn::TypeStart, "linux", false, true, false},
    // The types BBS terminals give themselves.
    {NameIn::WholeType, "ansi", false, false, true},
    {NameIn::WholeType, "ansi-bbs", false, false, true},
    {NameIn::WholeType, "ansi.sys", false, false, true},
    {NameIn::WholeType, "pcansi", false, false, true},
    {NameIn::WholeType, "syncterm", false, false, true},
    // Terminals known to take 24-bit colour, as XTVERSION names them (tmux
    // converts it for the terminal it runs in).
    {NameIn::VersionStart, "XTerm(", true, false, false},
    {NameIn::VersionStart, "tmux ", true, false, false},
    {NameIn::VersionStart, "kitty", true, false, false},
    {NameIn::VersionStart, "foot", true, false, false},
    {NameIn::VersionStart, "WezTerm", true, false, false},
    {NameIn::VersionStart, "VTE", true, false, false},
    {NameIn::VersionStart, "Konsole", true, false, false},
    {NameIn::VersionStart, "iTerm2", true, false, false},
    {NameIn::VersionStart, "contour", true, false, false},
    {NameIn::VersionStart, "mintty", true, false, false},
    {NameIn::VersionStart, "ghostty", true, false, false},
};

// Each row says something, and only what its kind of name can say: a
// version answer tells only the colours, a BBS terminal's type only that.
constexpr bool RowsMakeSense() {
  for (const KnownTerminal& t : KnownTerminals) {
    if (!t.truecolor && !t.utf8 && !t.bbs) return false;
    if (t.in == NameIn::VersionStart && (t.utf8 || t.bbs)) return false;
    if (t.in == NameIn::WholeType && (t.truecolor || t.utf8)) return false;
    if (t.in == NameIn::TypeStart && t.bbs) return false;
  }
  return true;
}
static_assert(RowsMakeSense(), "a known terminal's row says nothing, or what its kind of name cannot say");

bool Names(const KnownTerminal& t, NameIn in, const char* text) {
  if (t.in != in) return false;
  if (in == NameIn::WholeType) return strcasecmp(text, t.name) == 0;
  return strncasecmp(text, t.name, std::strlen(t.name)) == 0;
}

}  // namespace

bool ParseColorChoice(const char* name, ColorChoice& choice) {
  struct Name {
    const char* name;
    ColorChoice choice;
  };
  static const Name names[] = {{"auto", ColorChoice::Auto},
                               {"palette", ColorChoice::Palette},
                               {"truecolor", ColorChoice::Truecolor},
                               {"256", ColorChoice::Xterm256},
                               {"16", ColorChoice::Ansi16}};
  for (const Name& n : names) {
    if (strcmp(name, n.name) == 0) {
      choice = n.choice;
      return true;
    }
  }
  return false;
}

bool IsBbsTerminalType(const char* type) {
  for (const KnownTerminal& t : KnownTerminals) {
    if (t.bbs && Names(t, NameIn::WholeType, type)) return true;
  }
  return false;
}

TerminalHints HintsFromEnvironment(const char* term, const char* colorterm) {
  TerminalHints hints;
  hints.truecolor = colorterm != nullptr && (strcmp(colorterm, "truecolor") == 0 || strcmp(colorterm, "24bit") == 0);
  hints.linux_console = term != nullptr && strcmp(term, "linux") == 0;
  hints.colours_256 = term != nullptr && strstr(term, "256") != nullptr;
  hints.bbs_type = term != nullptr && IsBbsTerminalType(term);
  return hints;
}

TerminalHints HintsFromTerminalType(const char* type) {
  TerminalHints hints;
  for (const KnownTerminal& t : KnownTerminals) {
    if (t.truecolor && Names(t, NameIn::TypeStart, type)) hints.truecolor = true;
  }
  hints.linux_console = strcasecmp(type, "linux") == 0;
  hints.colours_256 = strcasestr(type, "256") != nullptr;
  hints.bbs_type = IsBbsTerminalType(type);
  return hints;
}

bool TerminalTypeIsCp437(const char* type) {
  for (const KnownTerminal& t : KnownTerminals) {
    if (t.utf8 && Names(t, NameIn::TypeStart, type)) return false;
  }
  return true;
}

ColorMethod PickColorMethod(const TerminalHints& hints, const TerminalAnswers& answers) {
  if (hints.linux_console || answers.palette || answers.bbs_terminal) return ColorMethod::Palette;
  if (hints.truecolor) return ColorMethod::Truecolor;
  for (const KnownTerminal& t : KnownTerminals) {
    if (t.truecolor && Names(t, NameIn::VersionStart, answers.version)) return ColorMethod::Truecolor;
  }
  if (hints.colours_256 || answers.version[0] != '\0') return ColorMethod::Xterm256;
  return ColorMethod::Ansi16;
}

TerminalFamily PickTerminalFamily(const TerminalHints& hints, const TerminalAnswers& answers, bool cp437) {
  if (answers.bbs_terminal) return TerminalFamily::Bbs;
  if (answers.attributes || answers.palette || answers.version[0] != '\0') return TerminalFamily::Xterm;
  return hints.bbs_type || cp437 ? TerminalFamily::Bbs : TerminalFamily::Xterm;
}
