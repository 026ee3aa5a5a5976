#pragma once
// The six roles: where each role line stands on the main form, how it is drawn
// normal and highlighted, and the application file that choosing it names.
#include <string_view>

// Count is not a role: it is how many there are, so that every table indexed
// by role can be checked against it (a role added here alone does not build).
enum class Role { Musician, AnsiArtist, Programmer, Courier, Distro, VgaRipArtist, Count };
constexpr int RoleCount = static_cast<int>(Role::Count);
constexpr int FirstRoleField = 13;
constexpr int LastRoleField = 18;
constexpr int RoleLineColumn = 21;

struct RoleEntry {
  Role role;
  int field;  // 13..18; the line stands on row field + 5
  std::string_view normal_text;
  std::string_view highlighted_text;
  std::string_view file_name;
};

// In the order of the roles.
extern const RoleEntry RoleTable[RoleCount];

bool IsRoleField(int field);
const RoleEntry& RoleOfField(int field);  // field in 13..18
const RoleEntry& RoleEntryOf(Role role);

void HighlightRole();
void UnhighlightRole();
