#include "forms/roletable.h"

#include <iterator>

#include "console/console.h"
#include "forms/fieldstate.h"
#include "render/colorcode.h"

constexpr RoleEntry RoleTable[] = {
    {Role::Musician, 13, "`15M`11u`03s`08ic`03i`11a`15n", "`15M`12u`04s`08ic`04i`12a`15n", "durgmusi.app"},
    {Role::AnsiArtist, 14, "`15A`11n`03s`08i Art`03i`11s`15t", "`15A`12n`04s`08i Art`04i`12s`15t", "durgansi.app"},
    {Role::Programmer, 15, "`15P`11r`03o`08gram`03m`11e`15r", "`15P`12r`04o`08gram`04m`12e`15r", "durgcode.app"},
    {Role::Courier, 16, "`15C`11o`03u`08r`03i`11e`15r", "`15C`12o`04u`08r`04i`12e`15r", "durgcour.app"},
    {Role::Distro, 17, "`15D`11i`03s`03t`11r`15o", "`15D`12i`04s`04t`12r`15o", "durgdist.app"},
    {Role::VgaRipArtist, 18, "`15V`11G`03A`08/RIP art`03i`11s`15t", "`15V`12G`04A`08/RIP art`04i`12s`15t",
     "durgvga.app"},
};
static_assert(std::size(RoleTable) == RoleCount, "one role table entry for each role");

namespace {
constexpr bool RoleTableInOrder() {
  for (int i = 0; i < RoleCount; ++i) {
    if (RoleTable[i].role != static_cast<Role>(i) || RoleTable[i].field != FirstRoleField + i) return false;
  }
  return FirstRoleField + RoleCount - 1 == LastRoleField;
}
static_assert(RoleTableInOrder(), "the role table holds the roles in their order, on fields 13 to 18");
}  // namespace

bool IsRoleField(int field) { return field >= FirstRoleField && field <= LastRoleField; }

const RoleEntry& RoleOfField(int field) { return RoleTable[field - FirstRoleField]; }

const RoleEntry& RoleEntryOf(Role role) { return RoleTable[static_cast<int>(role)]; }

namespace {
void RedrawRoleLine(bool highlighted) {
  if (IsRoleField(CurrentField)) {
    const RoleEntry& e = RoleOfField(CurrentField);
    WriteColored(highlighted ? e.highlighted_text : e.normal_text);
    MoveCursor(RoleLineColumn, CurrentField + 5);
  }
  SetTextColor(8);
}
}  // namespace

void HighlightRole() { RedrawRoleLine(true); }
void UnhighlightRole() { RedrawRoleLine(false); }
