#include "forms/draw.h"

#include "console/console.h"
#include "forms/editor.h"
#include "render/colorcode.h"

namespace {

constexpr uint8_t BracketColor = 15;

void DrawText(const FormText& t) {
  if (t.row == 0) return;
  int row = t.row;
  std::string_view rest = t.text;
  for (;;) {
    size_t end = rest.find('\n');
    MoveCursor(t.column, row++);
    WriteColored(rest.substr(0, end));
    if (end == std::string_view::npos) return;
    rest.remove_prefix(end + 1);
  }
}

void DrawDots(const Field& f) {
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

void DrawForm(const FieldTable& table) {
  for (int i = 0; i < table.text_count; ++i) DrawText(table.texts[i]);
  for (int i = 0; i < table.count; ++i) {
    const Field& f = table.fields[i];
    DrawText(f.prompt);
    if (f.kind == FieldKind::RoleLine) {
      MoveCursor(f.column, f.row);
      WriteColored(RoleEntryOf(f.role).normal_text);
    } else {
      DrawDots(f);
    }
  }
}
