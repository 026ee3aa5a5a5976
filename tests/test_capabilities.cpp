// What a terminal can do and the colour method it gets: the choices made of
// the hints (the environment, a caller's terminal type) and of the answers
// to the queries, and the terminals known by name.
#include <gtest/gtest.h>
#include <cstdio>

#include "backends/vt/capabilities.h"

TEST(ColorMethod, PickedFromTheEnvironmentAndTheAnswers) {
  struct Case {
    const char* name;
    // Filled by position: 24-bit colour, Linux console, 256 colours. All are bools, so a change in
    // the order of the members of TerminalHints would still compile but alter what the rows mean.
    TerminalHints hints;
    bool palette, bbs;
    const char* version;
    ColorMethod method;
  };
  // The rows follow the order of choice. A palette that can be set (an OSC 4 answer, the Linux
  // console, the BBS terminal) comes first, then COLORTERM, then a version name known for 24-bit
  // colour. An unknown version still gets 256 colours, as does the 256-colour hint alone, and
  // Ansi16 is what remains. "palette before COLORTERM" sets both signs, so it fails if those two
  // steps are swapped.
  const Case cases[] = {
      {"answers OSC 4", {}, true, false, "XTerm(379)", ColorMethod::Palette},
      {"the Linux console", {false, true, false}, false, false, "", ColorMethod::Palette},
      {"the BBS terminal", {}, false, true, "", ColorMethod::Palette},
      {"palette before COLORTERM", {true, false, false}, true, false, "", ColorMethod::Palette},
      {"COLORTERM", {true, false, false}, false, false, "", ColorMethod::Truecolor},
      {"tmux by name", {}, false, false, "tmux 3.3a", ColorMethod::Truecolor},
      {"xterm by name, palette queries off", {}, false, false, "XTerm(379)", ColorMethod::Truecolor},
      {"WezTerm by name", {}, false, false, "WezTerm 20230712", ColorMethod::Truecolor},
      {"ghostty by name", {}, false, false, "ghostty 1.1.3", ColorMethod::Truecolor},
      {"a name in another case", {}, false, false, "xterm(390)", ColorMethod::Truecolor},
      {"a type's name is no version's", {}, false, false, "rxvt 9.31", ColorMethod::Xterm256},
      {"an unknown modern terminal", {}, false, false, "Zterm 1.0", ColorMethod::Xterm256},
      {"TERM says 256 colours", {false, false, true}, false, false, "", ColorMethod::Xterm256},
      {"nothing known", {}, false, false, "", ColorMethod::Ansi16},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that no answer of one case carries over into the next.
    TerminalAnswers answers;
    answers.palette = c.palette;
    answers.bbs_terminal = c.bbs;
    // The size bounds the copy: a name too long for the array would be cut and still end in a zero
    // byte.
    std::snprintf(answers.version, sizeof answers.version, "%s", c.version);
    EXPECT_EQ(PickColorMethod(c.hints, answers), c.method) << c.name;
  }
  const char* names[] = {"auto", "palette", "truecolor", "256", "16"};
  // Paired by index with the names above, so "256" at index 3 must give Xterm256. A new choice
  // needs an entry in both arrays and a higher bound in the loop.
  const ColorChoice choices[] = {ColorChoice::Auto, ColorChoice::Palette, ColorChoice::Truecolor, ColorChoice::Xterm256,
                                 ColorChoice::Ansi16};
  for (int i = 0; i < 5; ++i) {
    // Starting from Auto means that a parser which returned true without storing its result would
    // fail for each name but "auto".
    ColorChoice choice = ColorChoice::Auto;
    EXPECT_TRUE(ParseColorChoice(names[i], choice)) << names[i];
    EXPECT_EQ(choice, choices[i]) << names[i];
  }
  // The match is exact: a capital letter, a trailing blank or a bare number that is no method is
  // refused, and so is the empty string. Only the return value is looked at here.
  for (const char* bad : {"", "Palette", "24bit", "256 ", "8"}) {
    ColorChoice choice;
    EXPECT_FALSE(ParseColorChoice(bad, choice)) << bad;
  }
}

// A terminal's answer to DA1 says best what it is; without one, a BBS
// terminal type or a CP437 session is a BBS terminal.
TEST(TerminalFamilyChoice, FromTheAnswersThenTheTypeThenTheCharacterSet) {
  struct Case {
    const char* name;
    const char* da1;  // "=": the BBS terminal's form, "?": the VT form, "": no answer
    bool palette;
    const char* version;
    bool bbs_type, cp437;
    TerminalFamily family;
  };
  // Several rows give signs that disagree, to fix which one wins. In "a VT terminal that says it
  // is ANSI" both the type and CP437 point to a BBS terminal, yet the VT form of DA1 makes it
  // Xterm. A palette or XTVERSION answer also outweighs CP437. With no sign at all the family is
  // Xterm.
  const Case cases[] = {
      {"the BBS terminal", "=", false, "", false, false, TerminalFamily::Bbs},
      {"xterm", "?", true, "XTerm(379)", false, false, TerminalFamily::Xterm},
      {"xterm in a CP437 locale", "?", true, "XTerm(379)", false, true, TerminalFamily::Xterm},
      {"a VT terminal that says it is ANSI", "?", false, "", true, true, TerminalFamily::Xterm},
      {"a palette answer only", "", true, "", false, true, TerminalFamily::Xterm},
      {"an XTVERSION answer only", "", false, "tmux 3.3a", false, true, TerminalFamily::Xterm},
      {"no answer, an ANSI type", "", false, "", true, false, TerminalFamily::Bbs},
      {"no answer, CP437", "", false, "", false, true, TerminalFamily::Bbs},
      {"no answer, UTF-8, no BBS type", "", false, "", false, false, TerminalFamily::Xterm},
  };
  for (const Case& c : cases) {
    TerminalAnswers answers;
    // The one string sets two flags: "=" gives an answer and the BBS form, "?" an answer only, and
    // "" neither, since its first character is the closing zero.
    answers.attributes = c.da1[0] != '\0';
    answers.bbs_terminal = c.da1[0] == '=';
    answers.palette = c.palette;
    std::snprintf(answers.version, sizeof answers.version, "%s", c.version);
    TerminalHints hints;
    // Set directly rather than worked out from a type name, so these rows test the choice alone;
    // the names are tested by the two loops below.
    hints.bbs_type = c.bbs_type;
    EXPECT_EQ(PickTerminalFamily(hints, answers, c.cp437), c.family) << c.name;
  }
  // Names are compared without regard to case.
  for (const char* type : {"ANSI", "ansi", "ANSI-BBS", "ansi.sys", "PCANSI", "syncterm", "SyncTERM"}) {
    EXPECT_TRUE(IsBbsTerminalType(type)) << type;
  }
  // "ansi-color" and "ansiterm" show that beginning with "ansi" is not enough: a name must match
  // as a whole.
  for (const char* type : {"", "xterm", "xterm-256color", "vt100", "linux", "screen", "ansi-color", "ansiterm"}) {
    EXPECT_FALSE(IsBbsTerminalType(type)) << type;
  }
}

// CP437 is the fallback: an empty type, "VT100" and "vte" all get it, and only types known to show
// UTF-8 are taken out of it. A known name counts in any case and with a suffix, as
// "xterm-256color" and "rxvt-unicode" show.
TEST(TerminalType, ChoosesACallersCharacterSet) {
  struct {
    const char* type;
    bool cp437;
  } cases[] = {
      {"", true},         {"ANSI", true},           {"ansi-bbs", true},
      {"syncterm", true}, {"SyncTERM", true},       {"VT100", true},
      {"xterm", false},   {"XTERM", false},         {"xterm-256color", false},
      {"SCREEN", false},  {"tmux-256color", false}, {"linux", false},
      {"rxvt-unicode", false}, {"Alacritty", false}, {"ansi.sys", true},
      {"pcansi", true},         {"vte", true},  // takes 24-bit colour, yet is not known to show UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalTypeIsCp437(c.type), c.cp437) << c.type;
}

// The hints are independent of each other: "xterm-256color" sets both truecolor and colours_256,
// "screen-256color" only the latter. "ghostty" gives no hint as a type, though the same name in a
// version answer picks Truecolor.
TEST(TerminalType, HintsTheColourMethod) {
  struct {
    const char* type;
    bool truecolor, linux_console, colours_256;
  } cases[] = {
      {"", false, false, false},         {"ANSI", false, false, false},       {"syncterm", false, false, false},
      {"XTERM", true, false, false},     {"xterm-256color", true, false, true}, {"PuTTY", true, false, false},
      {"linux", false, true, false},     {"screen-256color", false, false, true},
      {"LINUX", false, true, false},     {"vte-256color", true, false, true}, {"rxvt", false, false, false},
      {"screen", false, false, false},   {"ghostty", false, false, false},
  };
  for (const auto& c : cases) {
    TerminalHints h = HintsFromTerminalType(c.type);
    EXPECT_EQ(h.truecolor, c.truecolor) << c.type;
    EXPECT_EQ(h.linux_console, c.linux_console) << c.type;
    EXPECT_EQ(h.colours_256, c.colours_256) << c.type;
  }
}

// This is narrower than the CP437 test: "VT100" and the empty type get CP437 as their character
// set, but are not hinted as BBS terminals.
TEST(TerminalType, BbsTerminalTypesAreHintedAsSuch) {
  for (const char* type : {"ANSI", "ansi-bbs", "syncterm", "SyncTERM"}) {
    EXPECT_TRUE(HintsFromTerminalType(type).bbs_type) << type;
  }
  for (const char* type : {"", "VT100", "XTERM", "xterm-256color", "linux"}) {
    EXPECT_FALSE(HintsFromTerminalType(type).bbs_type) << type;
  }
}

// A local terminal's hints: COLORTERM as terminals set it, TERM as terminfo
// spells it (a TERM of xterm says nothing of 24-bit colour, unlike a
// caller's type).
TEST(TerminalType, TheEnvironmentHintsALocalTerminal) {
  // A null pointer stands for an unset variable, and either one may be null. COLORTERM and "linux"
  // are matched by exact case here ("TrueColor" and "LINUX" give nothing), while BBS type names
  // still match in any case, as "SyncTERM" does.
  struct {
    const char *term, *colorterm;
    bool truecolor, linux_console, colours_256, bbs_type;
  } cases[] = {
      {nullptr, nullptr, false, false, false, false},
      {"xterm-256color", "truecolor", true, false, true, false},
      {"xterm", "24bit", true, false, false, false},
      {"xterm", "TrueColor", false, false, false, false},
      {"xterm", nullptr, false, false, false, false},
      {"linux", nullptr, false, true, false, false},
      {"LINUX", nullptr, false, false, false, false},
      {"ansi", "", false, false, false, true},
      {"SyncTERM", nullptr, false, false, false, true},
      {nullptr, "truecolor", true, false, false, false},
  };
  for (const auto& c : cases) {
    TerminalHints h = HintsFromEnvironment(c.term, c.colorterm);
    // Gives the failure messages readable text when the row has no TERM.
    const char* term = c.term ? c.term : "(unset)";
    EXPECT_EQ(h.truecolor, c.truecolor) << term;
    EXPECT_EQ(h.linux_console, c.linux_console) << term;
    EXPECT_EQ(h.colours_256, c.colours_256) << term;
    EXPECT_EQ(h.bbs_type, c.bbs_type) << term;
  }
}
