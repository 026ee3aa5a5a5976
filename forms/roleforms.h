#pragma once
// The six role forms: one runner over the roles' field tables.
#include "questionnaire/role.h"

void RunRoleForm(Role role);

void MusicianForm();
void AnsiArtistForm();
void CoderForm();
void CourierForm();
void DistroForm();
void VgaRipForm();
