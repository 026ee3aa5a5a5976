#pragma once
// The six role forms: one runner over six data records.
#include <iterator>

#include "forms/fieldstate.h"
#include "forms/roletable.h"

struct PromptLine {
  int column;
  int row;
  std::string_view text;
};

struct RoleFormData {
  Role role;
  const PromptLine* prompts;
  int prompt_count;
  const FieldTableType* field_table;
  int field_count;
};

const RoleFormData& RoleFormOf(Role role);

// Each role's built-in field table, in the order of the roles.
inline constexpr const FieldTableType* RoleFieldTables[] = {
    &MusicianFieldTable, &AnsiArtistFieldTable, &CoderFieldTable,
    &CourierFieldTable,  &DistroFieldTable,     &VgaRipFieldTable,
};
static_assert(std::size(RoleFieldTables) == RoleCount, "one field table for each role");

// The number of fields of a role's form, as its field table gives it.
constexpr int RoleFieldCount(Role role) { return UsedFields(*RoleFieldTables[static_cast<int>(role)]); }

void RunRoleForm(const RoleFormData& form);

void MusicianForm();
void AnsiArtistForm();
void CoderForm();
void CourierForm();
void DistroForm();
void VgaRipForm();
