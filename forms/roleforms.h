#pragma once
// The six role forms: one runner over six data records.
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

void RunRoleForm(const RoleFormData& form);

void MusicianForm();
void AnsiArtistForm();
void CoderForm();
void CourierForm();
void DistroForm();
void VgaRipForm();
