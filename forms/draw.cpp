/*
 * Puts a form on the console from its table: the free texts first, then each field's prompt with
 * its role line or bracketed dots.
 */
#include "forms/draw.h"

#include "console/console.h"
#include "render/colorcode.h"

namespace {

constexpr uint8_t BracketColor = 15;

void DrawText(const FormText& t) {
  // Row 0 marks a text that is not drawn.
  if (t.row == 0) return;
  int row = t.row;
  std::string_view rest = t.text;
  for (;;) {
    size_t end = rest.find('\n');
    // Each line feed moves on one row and returns to the text's own column.
    MoveCursor(t.column, row++);
    WriteColored(rest.substr(0, end));
    if (end == std::string_view::npos) return;
    rest.remove_prefix(end + 1);
  }
}

void DrawDots(const Field& f) {
  // The brackets lie outside the field: column 10 with width 3 puts them at columns 9 and 13.
  MoveCursor(f.column - 1, f.row);
  SetTextColor(BracketColor);
  ConsoleWrite('[');
  for (int p = 1; p <= f.width; ++p) {
    SetTextColor(f.dot_color != 0 ? f.dot_color : DotColor(p, f.width));
    ConsoleWrite('.');
  }
  SetTextColor(BracketColor);
  ConsoleWrite(']');
}

}  // namespace

uint8_t DotColor(int p, int w) {
  uint8_t color = 8;
  if (p == 1) {
    color = 11;
  } else if (p == 2) {
    color = 3;
  }
  // Tested after the left end, so the right end wins in a narrow field: width 2 gives 3, then 11.
  if (p == w) color = 11;
  if (p == w - 1) color = 3;
  return color;
}

void DrawForm(const FieldTable& table) {
  for (int i = 0; i < table.text_count; ++i) DrawText(table.texts[i]);
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    DrawText(f.prompt);
    if (f.kind == FieldKind::RoleLine) {
      DrawRoleLine(f, false);
    } else {
      DrawDots(f);
    }
  }
}

void DrawRoleLine(const Field& line, bool highlighted) {
  const RoleEntry& e = RoleEntryOf(line.role);
  MoveCursor(line.column, line.row);
  WriteColored(highlighted ? e.highlighted_text : e.normal_text);
  MoveCursor(line.column, line.row);
}
