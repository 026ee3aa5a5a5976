// The terminal renderer. Its oracle is libvterm: the renderer's bytes go into
// an emulated terminal, which must then show the virtual screen cell for cell
// (glyph and RGB colour), wherever the screen changed between two renders.
#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backends/clock/clock.h"
#include "backends/vt/vtbackend.h"
#include "backends/vt/vtrender.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/dac.h"
#include "support/bbsterminal.h"
#include "support/testsupport.h"

namespace {

// A start screen like the console's: blank, light grey on black, the text
// mode colour table.
VirtualScreen StartScreen() {
  ConsoleReset();
  return Screen;
}

class Emulator {
 public:
  Emulator(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible = value->boolean != 0;
      return 1;
    };
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->bells;
      return 1;
    };
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->scrolled;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // libvterm keeps a palette but takes no OSC 4 or OSC 104: they are
    // played here onto its palette, as a terminal does.
    fallbacks_.osc = [](const char* command, size_t length, void* user) {
      return static_cast<Emulator*>(user)->Osc(std::string(command, length)) ? 1 : 0;
    };
    vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks_, this);
    vterm_screen_reset(screen_, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
    for (int i = 0; i < 16; ++i) default_palette[i] = PaletteEntry(i);
  }
  ~Emulator() { vterm_free(vt_); }
  // What the terminal answers (to DA1, DSR, a cursor position request) is
  // added to replies.
  void AnswerInto(std::string* replies) {
    vterm_output_set_callback(
        vt_, [](const char* bytes, size_t n, void* user) { static_cast<std::string*>(user)->append(bytes, n); },
        replies);
  }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const char* bytes, size_t n) { vterm_input_write(vt_, bytes, n); }

  VTermScreenCell CellAt(int row, int column) const {  // 0-based
    VTermScreenCell cell;
    VTermPos pos{row, column};
    vterm_screen_get_cell(screen_, pos, &cell);
    return cell;
  }
  // A colour as the renderer's VtCell holds it: 0xRRGGBB, or 0x1000000 plus
  // an xterm colour number (libvterm's own palette for those numbers is not
  // xterm's, so the number itself is compared).
  uint32_t Colour(VTermColor c) const {
    if (VTERM_COLOR_IS_INDEXED(&c) && !(resolve_palette && c.indexed.idx < 16)) return 0x1000000u | c.indexed.idx;
    vterm_screen_convert_color_to_rgb(screen_, &c);
    return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  // Palette entry i as 0xRRGGBB.
  uint32_t PaletteEntry(int i) const {
    VTermColor c;
    vterm_state_get_palette_color(vterm_obtain_state(vt_), i, &c);
    return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue;
  }

  // "4;n;rgb:rr/gg/bb[;n;rgb:...]" sets entries; "104" resets them all.
  bool Osc(const std::string& command) {
    if (command == "104") {
      for (int i = 0; i < 16; ++i) SetEntry(i, default_palette[i]);
      ++palette_resets;
      return true;
    }
    if (command.rfind("4;", 0) != 0) return false;
    if (command.find('?') != std::string::npos) return true;  // a query: this terminal does not answer it
    size_t at = 2;
    while (at < command.size()) {
      unsigned n = 0, r = 0, g = 0, b = 0;
      int used = 0;
      if (std::sscanf(command.c_str() + at, "%u;rgb:%2x/%2x/%2x%n", &n, &r, &g, &b, &used) != 4 || n > 255) {
        ADD_FAILURE() << "OSC " << command;
        return true;
      }
      SetEntry(static_cast<int>(n), r << 16 | g << 8 | b);
      ++entries_set;
      at += static_cast<size_t>(used);
      if (at < command.size() && command[at] == ';') ++at;
    }
    return true;
  }

  bool cursor_visible = true;
  bool resolve_palette = false;  // colours 0-15 as the palette shows them, not as their numbers
  int bells = 0;
  int scrolled = 0;
  int entries_set = 0;
  int palette_resets = 0;
  uint32_t default_palette[16] = {};
  int rows_, columns_;

 private:
  void SetEntry(int i, uint32_t rgb) {
    VTermColor c;
    vterm_color_rgb(&c, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    vterm_state_set_palette_color(vterm_obtain_state(vt_), i, &c);
  }

  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  VTermParserCallbacks fallbacks_{};
};

// The sixteen colours of text mode, 6 bits a component.
const uint8_t TextModeRgb[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// What the emulated terminal should show for a console colour: its RGB
// (24-bit, and the palette, which the emulator resolves), the nearest xterm
// colour number, or the ANSI number of the nearest text mode colour (a dark
// one for colours 0-7, which are backgrounds too).
uint32_t ExpectedRgb(const VirtualScreen& s, int colour, ColorMethod method) {
  const uint8_t* e = s.dac[ConsoleColorDacIndex[colour]];
  uint8_t r = VtWiden(e[0]), g = VtWiden(e[1]), b = VtWiden(e[2]);
  if (method == ColorMethod::Xterm256) return 0x1000000u | static_cast<uint32_t>(VtNearest256(r, g, b));
  if (method == ColorMethod::Ansi16) {
    int best = 0, best_distance = 1 << 30;
    for (int c = 0; c < (colour < 8 ? 8 : 16); ++c) {
      int d = 0;
      for (int k = 0; k < 3; ++k) d += (e[k] - TextModeRgb[c][k]) * (e[k] - TextModeRgb[c][k]);
      if (d < best_distance) {
        best = c;
        best_distance = d;
      }
    }
    return 0x1000000u | static_cast<uint32_t>(VtAnsiColour(best));
  }
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// The first cell where the emulated terminal differs from the screen, or "".
std::string Difference(const Emulator& em, const VirtualScreen& s, ColorMethod method,
                       TerminalFamily family = TerminalFamily::Xterm) {
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      const Cell& want = s.cells[r][c];
      VTermScreenCell have = em.CellAt(r, c);
      bool blank = want.ch == 0 || want.ch == 32 || want.ch == 255;
      char32_t glyph = blank ? U' ' : Cp437ToUnicode[want.ch];
      char where[96];
      std::snprintf(where, sizeof where, "row %d column %d (ch %d attr %02X): ", r + 1, c + 1, want.ch, want.attr);
      // A cell the terminal erased holds no glyph: it shows as a blank.
      uint32_t shown = blank && have.chars[0] == 0 ? U' ' : have.chars[0];
      if (shown != glyph) return where + std::string("glyph U+") + std::to_string(have.chars[0]);
      if (have.width != 1) return where + std::string("width");
      if (em.Colour(have.bg) != ExpectedRgb(s, (want.attr >> 4) & 7, method)) return where + std::string("background ") + std::to_string(em.Colour(have.bg) & 0xFFFFFF) + " for " + std::to_string(ExpectedRgb(s, (want.attr >> 4) & 7, method) & 0xFFFFFF);
      if (blank) continue;  // a blank shows its background only
      if (em.Colour(have.fg) != ExpectedRgb(s, want.attr & 15, method)) return where + std::string("foreground");
      if (have.attrs.blink != (want.attr >> 7)) return where + std::string("blink");
      // Bold makes the bright colours of the 16-colour method, and only those;
      // for the BBS family the palette's bright entries too.
      bool bold = (method == ColorMethod::Ansi16 && (ExpectedRgb(s, want.attr & 15, method) & 8) != 0) ||
                  (family == TerminalFamily::Bbs && method == ColorMethod::Palette && (want.attr & 8) != 0);
      if (have.attrs.bold != bold || have.attrs.underline || have.attrs.reverse) return where + std::string("attributes");
    }
  }
  // Beyond the 80x25 screen the terminal stays blank.
  for (int r = 0; r < em.rows_; ++r) {
    for (int c = 0; c < em.columns_; ++c) {
      if (r < ScreenRows && c < ScreenColumns) continue;
      uint32_t ch = em.CellAt(r, c).chars[0];
      if (ch != 0 && ch != ' ') return "outside the screen at row " + std::to_string(r + 1);
    }
  }
  return "";
}

struct Renderer {
  VtOptions options;
  VtState state;
  std::vector<char> buffer = std::vector<char>(VtFrameBytes);

  std::string Render(const VirtualScreen& s, bool cursor_visible, size_t cap = VtFrameBytes) {
    size_t n = VtRender(s, cursor_visible, state, options, buffer.data(), cap);
    return std::string(buffer.data(), n);
  }
};

void RandomChange(std::mt19937& rng, VirtualScreen& s) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(10)) {
    case 0:  // scattered cells
      for (int k = pick(40) + 1; k > 0; --k) {
        s.cells[pick(ScreenRows)][pick(ScreenColumns)] = Cell{static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256))};
      }
      break;
    case 1: {  // a text run in one attribute, as the writers make them
      int r = pick(ScreenRows), c = pick(ScreenColumns), len = pick(120) + 1;
      uint8_t attr = static_cast<uint8_t>(pick(256));
      for (int k = 0; k < len; ++k) {
        int at = r * ScreenColumns + c + k;
        if (at >= ScreenRows * ScreenColumns) break;
        s.cells[at / ScreenColumns][at % ScreenColumns] = Cell{static_cast<uint8_t>(pick(256)), attr};
      }
      break;
    }
    case 2: {  // a filled rectangle: runs of blanks and blocks
      int r0 = pick(ScreenRows), c0 = pick(ScreenColumns);
      int r1 = r0 + pick(ScreenRows - r0), c1 = c0 + pick(ScreenColumns - c0);
      const uint8_t glyphs[] = {0, 32, 255, 219, 176, 177, 'x'};
      Cell fill{glyphs[pick(7)], static_cast<uint8_t>(pick(256))};
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) s.cells[r][c] = fill;
      }
      break;
    }
    case 3:  // colour-table entries, sometimes made equal to another colour
      for (int k = pick(4) + 1; k > 0; --k) {
        uint8_t* e = s.dac[pick(3) == 0 ? pick(256) : ConsoleColorDacIndex[pick(16)]];
        if (pick(3) == 0) {
          std::memcpy(e, s.dac[ConsoleColorDacIndex[pick(16)]], 3);
        } else {
          for (int i = 0; i < 3; ++i) e[i] = static_cast<uint8_t>(pick(64));
        }
      }
      break;
    case 4: {  // a fade step over the faded range
      bool down = pick(2) == 0;
      for (int i = 0; i <= 64; ++i) {
        for (int k = 0; k < 3; ++k) {
          uint8_t& v = s.dac[i][k];
          if (down && v > 0) --v;
          if (!down && v < 63) ++v;
        }
      }
      break;
    }
    case 5:  // the console's scroll
      std::memmove(&s.cells[0][0], &s.cells[1][0], sizeof(Cell) * ScreenColumns * (ScreenRows - 1));
      for (Cell& c : s.cells[ScreenRows - 1]) c = Cell{' ', static_cast<uint8_t>(pick(128))};
      break;
    case 6: {  // a clear screen
      uint8_t attr = static_cast<uint8_t>(pick(128));
      for (auto& row : s.cells) {
        for (Cell& c : row) c = Cell{' ', attr};
      }
      break;
    }
    case 7:  // the bottom right corner, where a terminal would scroll
      s.cells[ScreenRows - 1][ScreenColumns - 1] = Cell{static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256))};
      s.cells[ScreenRows - 1][ScreenColumns - 2] = Cell{static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256))};
      break;
    case 8:
      s.bells += static_cast<uint32_t>(pick(3));
      break;
    default:
      break;
  }
  s.column = pick(ScreenColumns) + 1;
  s.row = pick(ScreenRows) + 1;
}

struct OracleConfig {
  const char* name;
  ColorMethod method;
  bool synchronized;
  int rows, columns;
};

TEST(VtRender, LibvtermShowsTheVirtualScreenAfterRandomChanges) {
  const OracleConfig configs[] = {
      {"24-bit, 80x25", ColorMethod::Truecolor, false, 25, 80},
      {"256 colours, 80x25", ColorMethod::Xterm256, false, 25, 80},
      {"24-bit, 100x30, synchronized", ColorMethod::Truecolor, true, 30, 100},
      {"palette, 80x25", ColorMethod::Palette, false, 25, 80},
      {"palette, 100x30, synchronized", ColorMethod::Palette, true, 30, 100},
      {"16 colours, 80x25", ColorMethod::Ansi16, false, 25, 80},
  };
  for (const OracleConfig& config : configs) {
    SCOPED_TRACE(config.name);
    std::mt19937 rng(static_cast<unsigned>(config.rows * 1000 + static_cast<int>(config.method)));
    Emulator em(config.rows, config.columns);
    em.resolve_palette = config.method == ColorMethod::Palette;
    // Something on the terminal before the program starts.
    const char before[] = "\x1b[1;4;7mleft over by the shell\r\n$ durgapp";
    em.Feed(before, sizeof before - 1);
    Renderer renderer;
    renderer.options.color = config.method;
    renderer.options.synchronized = config.synchronized;
    VirtualScreen s = StartScreen();
    uint32_t bells_rung = 0;
    for (int step = 0; step < 600; ++step) {
      uint32_t bells_before = renderer.state.bells;
      RandomChange(rng, s);
      bool cursor_visible = rng() % 3 != 0;
      if (step % 50 == 49) renderer.state.valid = false;  // as after a resize
      // Now and then the buffer is small, and the frame takes several calls.
      size_t cap = rng() % 8 == 0 ? 256 + rng() % 4000 : VtFrameBytes;
      for (int call = 0; call < 2000; ++call) {
        std::string bytes = renderer.Render(s, cursor_visible, cap);
        em.Feed(bytes.data(), bytes.size());
        if (VtComplete(s, renderer.state, renderer.options)) break;
      }
      if (s.bells != bells_before) ++bells_rung;
      std::string diff = Difference(em, s, config.method);
      ASSERT_EQ(diff, "") << "after step " << step;
      ASSERT_EQ(em.scrolled, 0) << "the terminal scrolled at step " << step;
      ASSERT_EQ(em.cursor_visible, cursor_visible) << "step " << step;
      if (cursor_visible) {
        VTermPos pos = em.Cursor();
        ASSERT_EQ(pos.row, s.row - 1) << "step " << step;
        ASSERT_EQ(pos.col, s.column - 1) << "step " << step;
      }
      ASSERT_EQ(em.bells, static_cast<int>(bells_rung)) << "step " << step;
    }
    // The end gives the terminal its own palette back.
    em.Feed(VtRestoreSequence, sizeof VtRestoreSequence - 1);
    em.Feed(VtPaletteResetSequence, sizeof VtPaletteResetSequence - 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(em.PaletteEntry(i), em.default_palette[i]) << "entry " << i;
    if (config.method == ColorMethod::Palette) {
      EXPECT_GT(em.entries_set, 0);
    } else {
      EXPECT_EQ(em.entries_set, 0) << "only the palette method touches the palette";
    }
  }
}

// A screen of one colour with text, the main form's kind of screen.
VirtualScreen TextScreen() {
  VirtualScreen s = StartScreen();
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) s.cells[r][c] = Cell{static_cast<uint8_t>('a' + (r + c) % 26), 0x1E};
  }
  return s;
}

int CountSgr(const std::string& bytes) {
  int n = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
    if (j < bytes.size() && bytes[j] == 'm') ++n;
  }
  return n;
}

TEST(VtRender, SendsOnlyTheDifference) {
  Renderer renderer;
  VirtualScreen s = TextScreen();
  std::string first = renderer.Render(s, true);
  EXPECT_EQ(first.rfind("\x1b[0;", 0), 0u) << "the first frame resets the attributes";
  EXPECT_NE(first.find("m\x1b[2J"), std::string::npos) << "and clears the terminal";
  EXPECT_EQ(CountSgr(first), 2) << "a screen of one colour needs one SGR after the reset";
  EXPECT_EQ(renderer.Render(s, true), "") << "an unchanged screen sends nothing";

  // The first frame erases in the background most blanks have instead of
  // drawing them: a blue screen with one word is the clear and the word.
  Renderer blue;
  VirtualScreen b = StartScreen();
  for (auto& row : b.cells) {
    for (Cell& c : row) c = Cell{' ', 0x1F};
  }
  for (int c = 0; c < 5; ++c) b.cells[12][30 + c] = Cell{static_cast<uint8_t>("Hello"[c]), 0x1E};
  std::string erased = blue.Render(b, false);
  EXPECT_NE(erased.find("48;2;0;0;170m\x1b[2J"), std::string::npos) << erased;
  EXPECT_LT(erased.size(), 80u) << erased;

  // Typing one character in a field: the glyph, and nothing to move the
  // cursor since it follows the glyph by itself.
  s.column = 12;
  s.row = 3;
  renderer.Render(s, true);
  s.cells[2][11] = Cell{'P', 0x18};
  s.column = 13;
  std::string typed = renderer.Render(s, true);
  EXPECT_EQ(typed, "\x1b[38;2;85;85;85mP");

  // A run of changed cells in one colour: one SGR, one move, the glyphs.
  for (int c = 20; c < 30; ++c) s.cells[10][c] = Cell{'#', 0x1C};
  std::string run = renderer.Render(s, true);
  EXPECT_EQ(CountSgr(run), 1) << run;
  EXPECT_EQ(Count(run, "#"), 10);
}

TEST(VtRender, ColourTableChangeRedrawsOnlyCellsOfThatColour) {
  Renderer renderer;
  VirtualScreen s = StartScreen();
  int red = 0;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      bool is_red = (r * 7 + c) % 3 == 0;
      red += is_red;
      s.cells[r][c] = Cell{static_cast<uint8_t>(is_red ? '#' : '%'), static_cast<uint8_t>(is_red ? 4 : 2)};
    }
  }
  renderer.Render(s, false);
  s.dac[ConsoleColorDacIndex[4]][0] = 41;  // one fade step of red
  std::string step = renderer.Render(s, false);
  EXPECT_EQ(Count(step, "#"), red);
  EXPECT_EQ(Count(step, "%"), 0);
  EXPECT_NE(step.find("38;2;166;0;0"), std::string::npos) << "41 widens to 166";
}

TEST(VtRender, SixBitComponentsWidenToEightBits) {
  const int table[][2] = {{0, 0}, {1, 4}, {21, 85}, {42, 170}, {62, 251}, {63, 255}};
  for (const auto& t : table) EXPECT_EQ(VtWiden(static_cast<uint8_t>(t[0])), t[1]) << t[0];
  Renderer renderer;
  VirtualScreen s = StartScreen();
  s.cells[0][0] = Cell{'w', 0x0F};
  s.cells[0][1] = Cell{'y', 0x0E};
  std::string bytes = renderer.Render(s, true);
  EXPECT_NE(bytes.find("38;2;255;255;255"), std::string::npos);
  EXPECT_NE(bytes.find("38;2;255;255;85"), std::string::npos);
  // Black is sent as a colour, not as the terminal's default.
  EXPECT_NE(bytes.find("48;2;0;0;0"), std::string::npos);
}

TEST(VtRender, Without24BitColourTheNearestXtermColourAndTheFadeStillSteps) {
  struct Near {
    uint8_t r, g, b;
    int index;
  };
  const Near table[] = {
      {0, 0, 0, 16},        {255, 255, 255, 231}, {170, 0, 0, 124},     {170, 85, 0, 130},
      {85, 85, 255, 63},    {170, 170, 170, 248}, {128, 128, 128, 244}, {8, 8, 8, 232},
      {95, 135, 175, 67},   {1, 2, 3, 16},
  };
  for (const Near& n : table) EXPECT_EQ(VtNearest256(n.r, n.g, n.b), n.index) << int(n.r) << "," << int(n.g) << "," << int(n.b);

  Renderer renderer;
  renderer.options.color = ColorMethod::Xterm256;
  VirtualScreen s = StartScreen();
  s.cells[0][0] = Cell{'x', 0x07};
  std::set<std::string> sent;
  uint8_t saved = s.dac[7][0];
  for (int step = 0; step <= 63; ++step) {
    for (int k = 0; k < 3; ++k) s.dac[7][k] = static_cast<uint8_t>(step < saved ? step : saved);
    std::string bytes = renderer.Render(s, false);
    EXPECT_EQ(bytes.find("38;2;"), std::string::npos);
    size_t at = bytes.find("38;5;");
    if (at != std::string::npos) sent.insert(bytes.substr(at, bytes.find_first_of(";m", at + 5) - at));
  }
  EXPECT_GE(sent.size(), 6u) << "the fade of light grey shows in several steps";
}

TEST(VtRender, NewBellsRingOnce) {
  Renderer renderer;
  VirtualScreen s = StartScreen();
  renderer.Render(s, true);
  s.bells += 3;
  EXPECT_EQ(Count(renderer.Render(s, true), "\a"), 1);
  EXPECT_EQ(Count(renderer.Render(s, true), "\a"), 0);
}

TEST(VtRender, BlinkIsSgr5AndOnlyWhereAGlyphShows) {
  Renderer renderer;
  VirtualScreen s = StartScreen();
  s.cells[0][0] = Cell{'b', 0x8C};
  std::string bytes = renderer.Render(s, false);
  EXPECT_NE(bytes.find("\x1b[5;38;2;255;85;85m"), std::string::npos) << "blink with the colour";
  s.cells[0][0] = Cell{'b', 0x0C};
  EXPECT_EQ(renderer.Render(s, false), "\r\x1b[25mb");
  s.cells[0][1] = Cell{' ', 0x8C};  // a blinking blank looks like any blank
  EXPECT_EQ(renderer.Render(s, false), "");
}

TEST(VtRender, Cp437TerminalGetsRawBytesAndNoControlCodes) {
  Renderer renderer;
  renderer.options.cp437 = true;
  VirtualScreen s = StartScreen();
  for (int i = 0; i < 256; ++i) s.cells[i / ScreenColumns][i % ScreenColumns] = Cell{static_cast<uint8_t>(i), 7};
  std::string bytes = renderer.Render(s, true);
  // Take the escape sequences out; what is left are glyph bytes and moves.
  std::string glyphs;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      ++i;
      if (i < bytes.size() && bytes[i] == '[') {
        while (i + 1 < bytes.size() && (bytes[i + 1] < 0x40 || bytes[i + 1] > 0x7E)) ++i;
        ++i;
      }
      continue;
    }
    glyphs += bytes[i];
  }
  for (unsigned char c : glyphs) {
    EXPECT_FALSE(c < 0x20 && c != '\r' && c != '\n') << "control byte " << int(c);
    EXPECT_NE(c, 0x7F);
  }
  EXPECT_NE(glyphs.find("\xb0\xb1\xb2"), std::string::npos) << "shades and block as they stand";
  EXPECT_NE(glyphs.find("\x80\x81\x82"), std::string::npos);
}

TEST(VtRender, SizeNoticeSaysBothSizesAndForcesAFullRedraw) {
  Renderer renderer;
  VirtualScreen s = TextScreen();
  renderer.Render(s, true);
  char out[512];
  std::string notice(out, VtRenderNotice(60, 20, renderer.state, out, sizeof out));
  EXPECT_NE(notice.find("60x20"), std::string::npos) << notice;
  EXPECT_NE(notice.find("80x25"), std::string::npos) << notice;
  std::string again = renderer.Render(s, true);
  EXPECT_NE(again.find("m\x1b[2J"), std::string::npos);
  int letters_a = 0;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) letters_a += s.cells[r][c].ch == 'a';
  }
  EXPECT_EQ(Count(again, "a"), letters_a) << "every cell drawn once more";
}

}  // namespace

namespace {

// The intro's kind of screen: blocks in a few colours on black.
VirtualScreen LogoScreen() {
  VirtualScreen s = StartScreen();
  const uint8_t colours[] = {0x03, 0x0B, 0x09, 0x0F, 0x01};
  for (int r = 4; r < 20; ++r) {
    for (int c = 10; c < 70; ++c) s.cells[r][c] = Cell{219, colours[(r + c / 7) % 5]};
  }
  return s;
}

TEST(VtRender, PaletteFadeStepSetsOnlyTheEntriesThatChangedAndTouchesNoCell) {
  Renderer renderer;
  renderer.options.color = ColorMethod::Palette;
  VirtualScreen s = LogoScreen();
  uint8_t saved[65][3];
  std::memcpy(saved, s.dac, sizeof saved);
  std::memset(s.dac, 0, sizeof saved);
  std::string first = renderer.Render(s, false);
  EXPECT_NE(first.find("\x1b]4;"), std::string::npos) << "the entries in use, black";
  EXPECT_NE(first.find(";rgb:00/00/00"), std::string::npos);
  EXPECT_EQ(first.find("38;2;"), std::string::npos) << "cells in palette colours only";
  size_t total = 0;
  for (int step = 1; step <= 64; ++step) {
    for (int i = 0; i <= 64; ++i) {
      for (int k = 0; k < 3; ++k) {
        if (s.dac[i][k] < saved[i][k]) ++s.dac[i][k];
      }
    }
    std::string bytes = renderer.Render(s, false);
    total += bytes.size();
    EXPECT_EQ(Count(bytes, "\xe2\x96\x88"), 0) << "step " << step << ": no block redrawn";
    if (step <= 21) {
      // Each of the five colours still rises: light cyan (63) until the end.
      EXPECT_EQ(bytes.rfind("\x1b]4;", 0), 0u) << step;
      EXPECT_EQ(Count(bytes, "rgb:"), 5) << step << ": " << bytes;
    }
    if (step > 63) {
      EXPECT_EQ(bytes, "") << "nothing left to change";
    }
  }
  EXPECT_LE(total / 64, 200u) << "bytes a fade step on average";
  EXPECT_EQ(renderer.state.palette[VtAnsiColour(11)], 0x55FFFFu) << "light cyan ends on its exact colour";
}

// A fade-out whose last step goes out with the next screen: the entries of
// the cells still showing go black too, before those cells are redrawn.
TEST(VtRender, PaletteEntriesOfTheCellsStillShownFollowTheTable) {
  Renderer renderer;
  renderer.options.color = ColorMethod::Palette;
  VirtualScreen s = LogoScreen();  // light cyan (11) among its colours
  renderer.Render(s, false);
  std::memset(s.dac, 0, 65 * 3);
  for (auto& row : s.cells) {
    for (Cell& c : row) c = Cell{' ', 0x07};
  }
  s.cells[10][10] = Cell{'x', 0x07};
  std::string bytes = renderer.Render(s, false);
  size_t cyan = bytes.find("14;rgb:00/00/00");
  ASSERT_NE(cyan, std::string::npos) << "light cyan's entry (14) black: " << bytes;
  EXPECT_LT(cyan, bytes.find("\x1b[2J") == std::string::npos ? bytes.find("x") : bytes.find("\x1b[2J"))
      << "before the cells change";
}

TEST(VtRender, LinuxConsolePaletteIsSetWithItsOwnSequence) {
  Renderer renderer;
  renderer.options.color = ColorMethod::Palette;
  renderer.options.linux_palette = true;
  VirtualScreen s = StartScreen();
  s.cells[0][0] = Cell{'x', 0x1E};
  std::string bytes = renderer.Render(s, false);
  EXPECT_NE(bytes.find("\x1b]P4" "0000aa"), std::string::npos) << "console blue is entry 4";
  EXPECT_NE(bytes.find("\x1b]Pb" "ffff55"), std::string::npos) << "yellow is entry 11";
  EXPECT_EQ(bytes.find("\x1b]4;"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[93;44mx"), std::string::npos) << "yellow on blue in palette colours: " << bytes;
}

TEST(VtRender, SynchronizedOutputAroundLargeFramesOnly) {
  Renderer renderer;
  renderer.options.synchronized = true;
  VirtualScreen s = LogoScreen();
  std::string first = renderer.Render(s, false);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");
  s.cells[0][0] = Cell{'k', 0x07};
  s.column = 2;
  s.row = 1;
  std::string typed = renderer.Render(s, true);
  EXPECT_EQ(typed.find("2026"), std::string::npos) << "a typed key is not wrapped";
  renderer.options.synchronized = false;
  renderer.state.valid = false;
  EXPECT_EQ(renderer.Render(s, false).find("2026"), std::string::npos) << "not where the terminal does not know it";
}

}  // namespace

// The BBS family. Its oracle is the model of the BBS terminal
// (support/bbsterminal.h), which takes the glyphs as CP437 bytes; libvterm,
// beside it, takes the same SGR with the glyphs in UTF-8.
namespace {

bool BbsControlByte(uint8_t b) { return b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 27; }

// The parameters of every SGR in bytes, but the colour values of 38 and 48.
std::vector<int> SgrParameters(const std::string& bytes) {
  std::vector<int> out;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t end = bytes.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::vector<int> params;
    std::string body = bytes.substr(i + 2, end - i - 2);
    for (size_t at = 0; at <= body.size();) {
      size_t semi = body.find(';', at);
      if (semi == std::string::npos) semi = body.size();
      params.push_back(std::atoi(body.substr(at, semi - at).c_str()));
      at = semi + 1;
    }
    for (size_t k = 0; k < params.size(); ++k) {
      out.push_back(params[k]);
      if ((params[k] == 38 || params[k] == 48) && k + 1 < params.size()) k += params[k + 1] == 2 ? 4 : 2;
    }
  }
  return out;
}

// What the BBS terminal has no use for or takes otherwise: the bright
// colours' own numbers, and the ends of intensity and blink.
std::string ForbiddenSgr(const std::string& bytes) {
  for (int p : SgrParameters(bytes)) {
    if (p == 22 || p == 25 || (p >= 90 && p <= 97) || (p >= 100 && p <= 107)) return "SGR " + std::to_string(p);
  }
  return "";
}

// The colour the model shows for a console colour: the 16 colours through
// its palette as it starts, the others as libvterm shows them.
uint32_t ModelRgb(const VirtualScreen& s, int colour, ColorMethod method) {
  uint32_t e = ExpectedRgb(s, colour, method);
  return (e & 0x1000000u) != 0 ? BbsTerminal::TextModePalette[e & 15] : e;
}

// The first cell where the model differs from the screen, or "".
std::string ModelDifference(const BbsTerminal& t, const VirtualScreen& s, ColorMethod method) {
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      const Cell& want = s.cells[r][c];
      const BbsTerminal::Cell& have = t.At(r, c);
      bool blank = want.ch == 0 || want.ch == 32 || want.ch == 255;
      char where[96];
      std::snprintf(where, sizeof where, "row %d column %d (ch %d attr %02X): ", r + 1, c + 1, want.ch, want.attr);
      // A glyph whose byte is one of its controls comes as a look-alike
      // (and 127 too); every other glyph as its own byte.
      bool look_alike = !blank && (BbsControlByte(want.ch) || want.ch == 127);
      if (look_alike ? BbsControlByte(have.ch) : have.ch != (blank ? 32 : want.ch))
        return where + std::string("glyph ") + std::to_string(have.ch);
      if (t.Background(r, c) != ModelRgb(s, (want.attr >> 4) & 7, method)) return where + std::string("background");
      if (blank) continue;
      if (t.Foreground(r, c) != ModelRgb(s, want.attr & 15, method)) return where + std::string("foreground");
      if (have.blink != ((want.attr >> 7) != 0)) return where + std::string("blink");
    }
  }
  for (int r = 0; r < t.rows(); ++r) {
    for (int c = 0; c < t.columns(); ++c) {
      if (r >= ScreenRows || c >= ScreenColumns) {
        if (t.At(r, c).ch != ' ') return "outside the screen at row " + std::to_string(r + 1);
      }
    }
  }
  return "";
}

TEST(VtRender, TheBbsTerminalAndLibvtermShowTheBbsFamilysBytesAfterRandomChanges) {
  struct Config {
    const char* name;
    ColorMethod method;
    bool model;  // the BBS terminal, in CP437; libvterm otherwise
    int rows, columns;
  };
  const Config configs[] = {
      {"the BBS terminal, palette, 80x25", ColorMethod::Palette, true, 25, 80},
      {"the BBS terminal, 16 colours, 80x25", ColorMethod::Ansi16, true, 25, 80},
      {"the BBS terminal, palette, 100x30", ColorMethod::Palette, true, 30, 100},
      {"libvterm, palette, 80x25", ColorMethod::Palette, false, 25, 80},
      {"libvterm, 16 colours, 80x25", ColorMethod::Ansi16, false, 25, 80},
      {"libvterm, 24-bit, 80x25", ColorMethod::Truecolor, false, 25, 80},
  };
  for (const Config& config : configs) {
    SCOPED_TRACE(config.name);
    std::mt19937 rng(static_cast<unsigned>(config.rows * 1000 + static_cast<int>(config.method) + 7));
    BbsTerminal term(false, config.rows, config.columns);
    Emulator em(config.rows, config.columns);
    em.resolve_palette = config.method == ColorMethod::Palette;
    auto feed = [&](const std::string& bytes) {
      if (config.model) {
        term.Feed(bytes);
      } else {
        em.Feed(bytes.data(), bytes.size());
      }
    };
    // Left over by the board, in intensity and blink; and autowrap off, as
    // the telnet backend has it (the BBS terminal wraps at once, and the
    // bottom right cell would scroll it).
    feed("\x1b[1;5;33;44mleft over by the board\r\n\x1b[?7l");
    term.sgr_seen.clear();
    Renderer renderer;
    renderer.options.color = config.method;
    renderer.options.family = TerminalFamily::Bbs;
    renderer.options.cp437 = config.model;
    VirtualScreen s = StartScreen();
    uint32_t bells_rung = 0;
    for (int step = 0; step < 600; ++step) {
      uint32_t bells_before = renderer.state.bells;
      RandomChange(rng, s);
      bool cursor_visible = rng() % 3 != 0;
      if (step % 50 == 49) renderer.state.valid = false;  // as after a resize
      size_t cap = rng() % 8 == 0 ? 256 + rng() % 4000 : VtFrameBytes;
      for (int call = 0; call < 2000; ++call) {
        std::string bytes = renderer.Render(s, cursor_visible, cap);
        ASSERT_EQ(ForbiddenSgr(bytes), "") << "step " << step << ": " << Printable(bytes);
        feed(bytes);
        if (VtComplete(s, renderer.state, renderer.options)) break;
      }
      if (s.bells != bells_before) ++bells_rung;
      if (config.model) {
        ASSERT_EQ(ModelDifference(term, s, config.method), "") << "after step " << step;
        ASSERT_EQ(term.scrolled, 0) << "step " << step;
        ASSERT_EQ(term.cursor_visible, cursor_visible) << "step " << step;
        if (cursor_visible) {
          ASSERT_EQ(term.cursor_row, s.row - 1) << "step " << step;
          ASSERT_EQ(term.cursor_column, s.column - 1) << "step " << step;
        }
        ASSERT_EQ(term.bells, static_cast<int>(bells_rung)) << "step " << step;
      } else {
        ASSERT_EQ(Difference(em, s, config.method, TerminalFamily::Bbs), "") << "after step " << step;
        ASSERT_EQ(em.scrolled, 0) << "step " << step;
        ASSERT_EQ(em.cursor_visible, cursor_visible) << "step " << step;
        if (cursor_visible) {
          VTermPos pos = em.Cursor();
          ASSERT_EQ(pos.row, s.row - 1) << "step " << step;
          ASSERT_EQ(pos.col, s.column - 1) << "step " << step;
        }
        ASSERT_EQ(em.bells, static_cast<int>(bells_rung)) << "step " << step;
      }
    }
    if (!config.model) continue;
    EXPECT_EQ(term.unlisted_sgr, std::set<int>{}) << "every SGR parameter is in the BBS terminal's table";
    EXPECT_TRUE(term.sgr_seen.count(1) != 0 && term.sgr_seen.count(5) != 0) << "intensity and blink as SGR 1 and 5";
    feed(VtRestoreSequence);
    feed(VtPaletteResetSequence);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(term.palette[i], BbsTerminal::TextModePalette[i]) << "entry " << i;
    EXPECT_EQ(term.entries_set > 0, config.method == ColorMethod::Palette);
  }
}

// Each change of the pen that turns intensity or blink off goes through SGR
// 0; one that turns them on adds SGR 1 or 5 to what stands.
TEST(VtRender, BbsFamilySetsIntensityAndBlinkAsAnsiBbsDoes) {
  struct Case {
    const char* what;
    ColorMethod method;
    uint8_t from, to;  // the attribute of one cell, before and after
    const char* sgr;   // the SGR between them
  };
  const Case cases[] = {
      {"light cyan to cyan", ColorMethod::Palette, 0x0B, 0x03, "\x1b[0;36;40m"},
      {"cyan to light cyan: bold alone", ColorMethod::Palette, 0x03, 0x0B, "\x1b[1m"},
      {"cyan to light red", ColorMethod::Palette, 0x03, 0x0C, "\x1b[1;31m"},
      {"light grey to dark grey", ColorMethod::Palette, 0x07, 0x08, "\x1b[1;30m"},
      {"white to light grey", ColorMethod::Palette, 0x0F, 0x07, "\x1b[0;37;40m"},
      {"light red to white: bold stays", ColorMethod::Palette, 0x0C, 0x0F, "\x1b[37m"},
      {"a background alone, bold kept", ColorMethod::Palette, 0x1E, 0x4E, "\x1b[41m"},
      {"blink on", ColorMethod::Palette, 0x0C, 0x8C, "\x1b[5m"},
      {"blink off, bold kept", ColorMethod::Palette, 0x8C, 0x0C, "\x1b[0;1;31;40m"},
      {"blink and bold off at once", ColorMethod::Palette, 0x9E, 0x13, "\x1b[0;36;44m"},
      {"16 colours: light cyan to cyan", ColorMethod::Ansi16, 0x0B, 0x03, "\x1b[0;36;40m"},
      {"16 colours: light grey to white", ColorMethod::Ansi16, 0x07, 0x0F, "\x1b[1m"},
      {"24-bit: blink off", ColorMethod::Truecolor, 0x8C, 0x0C, "\x1b[0;38;2;255;85;85;48;2;0;0;0m"},
  };
  for (const Case& c : cases) {
    Renderer renderer;
    renderer.options.color = c.method;
    renderer.options.family = TerminalFamily::Bbs;
    renderer.options.cp437 = true;
    VirtualScreen s = StartScreen();
    s.cells[0][0] = Cell{'x', c.from};
    std::string first = renderer.Render(s, false);
    EXPECT_EQ(ForbiddenSgr(first), "") << c.what;
    s.cells[0][0] = Cell{'y', c.to};
    std::string bytes = renderer.Render(s, false);
    size_t st = bytes.rfind("\x1b\\");  // after the palette entries of the new colours
    std::string cell = bytes.substr(st == std::string::npos ? 0 : st + 2);
    EXPECT_EQ(Printable(cell), Printable(std::string("\r") + c.sgr + "y")) << c.what;
  }
}

TEST(VtRender, BbsTerminalGetsTheControlRangeGlyphsAsTheirOwnBytes) {
  Renderer renderer;
  renderer.options.color = ColorMethod::Palette;
  renderer.options.family = TerminalFamily::Bbs;
  renderer.options.cp437 = true;
  VirtualScreen s = StartScreen();
  for (int i = 0; i < 256; ++i) s.cells[i / ScreenColumns][i % ScreenColumns] = Cell{static_cast<uint8_t>(i), 7};
  std::string bytes = renderer.Render(s, true);
  BbsTerminal term(false);
  term.Feed(bytes);
  EXPECT_EQ(ModelDifference(term, s, ColorMethod::Palette), "");
  // The main form's arrows and corner.
  EXPECT_NE(bytes.find("\x18\x19"), std::string::npos) << "24 and 25, the arrows, as 0x18 and 0x19";
  EXPECT_NE(bytes.find('\xC0'), std::string::npos);
  for (int ch : {7, 8, 9, 10, 13, 27}) {
    EXPECT_TRUE(BbsControlByte(term.At(ch / ScreenColumns, ch % ScreenColumns).ch) == false) << "a look-alike for " << ch;
  }
  // An xterm-like CP437 terminal takes those bytes as controls: the
  // look-alikes stay there.
  Renderer xterm;
  xterm.options.cp437 = true;
  std::string x = xterm.Render(s, true);
  EXPECT_EQ(x.find('\x18'), std::string::npos);
  EXPECT_EQ(x.find('\x19'), std::string::npos);
}

// The whole start on libvterm as the terminal, which answers the queries
// itself: the character-set probe finds UTF-8 (libvterm takes UTF-8), and
// none of the probe's bytes is left on the screen the first frame shows.
class LibvtermTerminal : public VtBackend {
 public:
  LibvtermTerminal() : em_(ScreenRows, ScreenColumns) {
    em_.AnswerInto(&replies_);
    VtOptions options;
    options.cp437 = true;  // the guess before the probe: the probe must say otherwise
    ResetCore(options);
    SetSize(ScreenColumns, ScreenRows);
  }
  using VtBackend::QueryTerminal;
  const Emulator& Shown() const { return em_; }

 protected:
  void HandleEvents() override {}
  void WaitForInput(int64_t deadline) override {
    if (!replies_.empty()) {
      std::string bytes;
      bytes.swap(replies_);
      TakeInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      return;
    }
    if (deadline < 0) deadline = MonotonicNow() + 10000000;
    int64_t left = deadline - MonotonicNow();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  }
  void WriteOutput(const char* bytes, size_t length) override { em_.Feed(bytes, length); }
  bool OutputBackedUp() override { return false; }
  bool InputPending() override { return !replies_.empty(); }

 private:
  Emulator em_;
  std::string replies_;
};

TEST(VtRender, OnLibvtermTheProbeFindsUtf8AndLeavesNothingOnTheFirstFrame) {
  VirtualScreen s = TextScreen();
  Screen = s;
  LibvtermTerminal terminal;
  terminal.QueryTerminal(ColorChoice::Ansi16, TerminalHints{});
  EXPECT_TRUE(terminal.Answers().attributes);
  EXPECT_EQ(terminal.Answers().probe_columns, 1);
  EXPECT_FALSE(terminal.Options().cp437);
  terminal.Present();
  EXPECT_EQ(Difference(terminal.Shown(), Screen, ColorMethod::Ansi16), "");
  // A screen of blanks shows nothing at all where the probe wrote.
  ConsoleReset();
  terminal.Present();
  EXPECT_EQ(Difference(terminal.Shown(), Screen, ColorMethod::Ansi16), "");
}

}  // namespace
