/*
 * Runs a role's form from its field table; the six named functions differ only in the role they
 * pass.
 */
#include "forms/roleforms.h"

#include "console/console.h"
#include "forms/draw.h"
#include "forms/editor.h"
#include "forms/fieldstate.h"

void RunRoleForm(Role role) {
  const FieldTable& table = RoleFieldTable(role);
  DrawForm(table);
  FieldCount = static_cast<int16_t>(table.count);
  MainFormMode = false;
  CurrentField = 1;
  CursorPos = 1;
  LoadFieldTable(table);
  SetTextColor(8);
  // The previous form's answers live in the same array, so whatever is needed of them must be
  // taken before this call.
  ClearAnswers();
  MoveCursor(ActiveFields[1].column, ActiveFields[1].row);
  EditForm();
}

void MusicianForm() { RunRoleForm(Role::Musician); }
void AnsiArtistForm() { RunRoleForm(Role::AnsiArtist); }
void CoderForm() { RunRoleForm(Role::Programmer); }
void CourierForm() { RunRoleForm(Role::Courier); }
void DistroForm() { RunRoleForm(Role::Distro); }
void VgaRipForm() { RunRoleForm(Role::VgaRipArtist); }
