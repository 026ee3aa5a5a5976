// The screenshots in docs/screens/ against what the build draws today: each
// line of shots.txt is run headless and its screen compared cell by cell with
// the committed BIN dump, so the README's pictures cannot drift from the
// program. When this fails after a deliberate change, run tools/shots/regenerate
// and look at the new pictures before committing them.
#include "support/testsupport.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "console/cp437.h"
#include "console/screendump.h"
#include "driver/driver.h"
#include "testing/headlessrun.h"

namespace {

constexpr size_t DumpSize = ScreenColumns * ScreenRows * 2;

// The screen a shot shows, by the same rule as tools/shots/regenerate: the
// last key read when the keys ran out, the final screen when the run ended
// by itself with status 0.
std::string DrawShot(const std::string& script, int* status) {
  std::vector<int> keys;
  EXPECT_TRUE(ParseKeyScript(script, keys)) << script;
  HeadlessBackend backend(keys);
  std::string at_last_read;
  backend.observer = [&](bool frame) {
    if (!frame) at_last_read = DumpScreenBin();
  };
  ResetProgramState();
  *status = RunHeadless(backend).status;
  return *status == 0 ? DumpScreenBin() : at_last_read;
}

std::string RowText(const std::string& dump, int row) {
  std::string out;
  for (int c = 0; c < ScreenColumns; ++c) {
    char buf[4];
    int n = EncodeUtf8(Cp437ToUnicode[static_cast<uint8_t>(dump[(row * ScreenColumns + c) * 2])], buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string RowAttrs(const std::string& dump, int row) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int c = 0; c < ScreenColumns; ++c) {
    uint8_t a = static_cast<uint8_t>(dump[(row * ScreenColumns + c) * 2 + 1]);
    out += hex[a >> 4];
    out += hex[a & 15];
  }
  return out;
}

// The rows that differ, as the picture has them and as the build draws them.
std::string Differences(const std::string& want, const std::string& got, bool skip_board) {
  std::ostringstream out;
  for (int r = 0; r < ScreenRows; ++r) {
    size_t from = static_cast<size_t>(r) * ScreenColumns * 2, length = ScreenColumns * 2;
    bool same = want.compare(from, length, got, from, length) == 0;
    if (!same && skip_board && r == 19) {
      same = want.compare(from, 80, got, from, 80) == 0;  // columns 1 to 40
    }
    if (same) continue;
    out << "row " << (r + 1) << "\n  picture: |" << RowText(want, r) << "|\n  drawn:   |" << RowText(got, r)
        << "|\n  picture attributes: " << RowAttrs(want, r) << "\n  drawn attributes:   " << RowAttrs(got, r)
        << "\n";
  }
  return out.str();
}

class Screenshots : public InTempDir {};

TEST_F(Screenshots, MatchWhatTheProgramDraws) {
  ShotList list = ReadShotList();
  ASSERT_FALSE(list.shots.empty()) << "no shots listed in " << ScreensDir << "/shots.txt";
  ASSERT_FALSE(list.board.empty()) << "shots.txt names no board";
  // A build for another board draws its own name and number on row 20 from
  // column 41; everything else must still match.
  const bool skip_board = list.board != DURGAPP_BOARD_NAME " at " DURGAPP_BOARD_NUMBER;
  for (const Shot& shot : list.shots) {
    SCOPED_TRACE("shot " + shot.name + ": " + shot.script);
    std::string want = ReadWholeFile(ScreensDir + "/" + shot.name + ".bin");
    ASSERT_EQ(want.size(), DumpSize) << ScreensDir << "/" << shot.name << ".bin is missing or not a screen dump";
    EXPECT_TRUE(FileExists(ScreensDir + "/" + shot.name + ".png")) << shot.name << ".png is missing";
    int status = 0;
    std::string got = DrawShot(shot.script, &status);
    ASSERT_EQ(got.size(), DumpSize) << "the script never reached a key read";
    std::string diff = Differences(want, got, skip_board);
    EXPECT_TRUE(diff.empty()) << "docs/screens/" << shot.name
                              << ".bin is not what the build draws (tools/shots/regenerate redraws it):\n"
                              << diff;
  }
}

// The pictures show what they are named for: the main form with a role line
// lit, each role form its own title with its role lit, the closing logo its
// credit line. A script that went wrong
// (a role not reached, a key too many) would otherwise make a wrong picture
// that still matches itself.
TEST_F(Screenshots, ShowTheScreensTheyAreNamedFor) {
  struct Expect {
    const char* name;
    int row;
    const char* text;  // somewhere on that row
  };
  const Expect table[] = {
      {"main", 1, "DuRG Application Generator"},
      {"musician", 3, "Applying as a Musician ..."},
      {"ansi", 4, "Applying as an ansi artist ..."},
      {"coder", 3, "Applying as a coder ..."},
      {"courier", 3, "Applying as a Courier ..."},
      {"distro", 4, "Applying as a distro site ..."},
      {"vga", 4, "Applying as a VGA/RIP artist..."},
      {"closing", 18, "[Zavuzo By PLiMoReX]"},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    std::string dump = ReadWholeFile(ScreensDir + "/" + e.name + ".bin");
    ASSERT_EQ(dump.size(), DumpSize);
    EXPECT_NE(RowText(dump, e.row - 1).find(e.text), std::string::npos) << RowText(dump, e.row - 1);
  }

  // The highlighted role line is drawn in light red (12); in the main shot it
  // is Courier (row 21), and every role form keeps its own role lit.
  const struct {
    const char* name;
    int row;
  } lit[] = {{"main", 21}, {"musician", 18}, {"ansi", 19}, {"coder", 20}, {"courier", 21}, {"distro", 22}, {"vga", 23}};
  for (const auto& l : lit) {
    SCOPED_TRACE(l.name);
    std::string dump = ReadWholeFile(ScreensDir + "/" + l.name + ".bin");
    ASSERT_EQ(dump.size(), DumpSize);
    for (int row = 18; row <= 23; ++row) {
      bool red = false;
      for (int column = 21; column <= 34; ++column) {
        red = red || (dump[((row - 1) * ScreenColumns + column - 1) * 2 + 1] & 15) == 12;
      }
      EXPECT_EQ(red, row == l.row) << "row " << row << ": " << RowAttrs(dump, row - 1);
    }
  }
}

}  // namespace
