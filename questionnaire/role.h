#pragma once
// The six roles an applicant can apply as: how each one's line on the main
// form is drawn, normal and highlighted, and the application file it names.
#include <string_view>

// Count is not a role: it is how many there are, so that every table indexed
// by role can be checked against it (a role added here alone does not build).
enum class Role { Musician, AnsiArtist, Programmer, Courier, Distro, VgaRipArtist, Count };
constexpr int RoleCount = static_cast<int>(Role::Count);

struct RoleEntry {
  Role role;
  std::string_view normal_text;       // colour-coded, as the colour-code writer draws it
  std::string_view highlighted_text;  // the same letters in the highlight's colours
  std::string_view file_name;
};

// In the order of the roles.
inline constexpr RoleEntry RoleTable[] = {
    {Role::Musician, "`15M`11u`03s`08ic`03i`11a`15n", "`15M`12u`04s`08ic`04i`12a`15n", "durgmusi.app"},
    {Role::AnsiArtist, "`15A`11n`03s`08i Art`03i`11s`15t", "`15A`12n`04s`08i Art`04i`12s`15t", "durgansi.app"},
    {Role::Programmer, "`15P`11r`03o`08gram`03m`11e`15r", "`15P`12r`04o`08gram`04m`12e`15r", "durgcode.app"},
    {Role::Courier, "`15C`11o`03u`08r`03i`11e`15r", "`15C`12o`04u`08r`04i`12e`15r", "durgcour.app"},
    {Role::Distro, "`15D`11i`03s`03t`11r`15o", "`15D`12i`04s`04t`12r`15o", "durgdist.app"},
    {Role::VgaRipArtist, "`15V`11G`03A`08/RIP art`03i`11s`15t", "`15V`12G`04A`08/RIP art`04i`12s`15t", "durgvga.app"},
};
static_assert(sizeof RoleTable / sizeof RoleTable[0] == RoleCount, "one role table entry for each role");

constexpr bool RoleTableInOrder() {
  for (int i = 0; i < RoleCount; ++i) {
    if (RoleTable[i].role != static_cast<Role>(i)) return false;
  }
  return true;
}
static_assert(RoleTableInOrder(), "the role table holds the roles in their order");

constexpr const RoleEntry& RoleEntryOf(Role role) { return RoleTable[static_cast<int>(role)]; }
