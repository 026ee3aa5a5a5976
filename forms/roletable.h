#pragma once
// The main form's role lines: fields 13 to 18, and their highlight.
#include "questionnaire/role.h"

constexpr int FirstRoleField = 13;
constexpr int LastRoleField = 18;

bool IsRoleField(int field);
const RoleEntry& RoleOfField(int field);  // field in 13..18

void HighlightRole();
void UnhighlightRole();
