/*
 * Maps role fields to their table entries and redraws the current one in either colouring.
 */
#include "forms/roletable.h"

#include "console/console.h"
#include "forms/fieldstate.h"
#include "render/colorcode.h"

bool IsRoleField(int field) { return field >= FirstRoleField && field <= LastRoleField; }

// Field 13 gives entry 0, field 18 entry 5.
const RoleEntry& RoleOfField(int field) { return RoleTable[field - FirstRoleField]; }

namespace {
void RedrawRoleLine(bool highlighted) {
  if (IsRoleField(CurrentField)) {
    const RoleEntry& e = RoleOfField(CurrentField);
    // Written at the present cursor, which must already stand at the line's start.
    WriteColored(highlighted ? e.highlighted_text : e.normal_text);
    MoveCursor(ActiveFields[CurrentField].column, ActiveFields[CurrentField].row);
  }
  SetTextColor(8);
}
}  // namespace

void HighlightRole() { RedrawRoleLine(true); }
void UnhighlightRole() { RedrawRoleLine(false); }
