#include "forms/roleforms.h"

#include "console/console.h"
#include "forms/editor.h"
#include "render/colorcode.h"

namespace {

constexpr PromptLine MusicianPrompts[] = {
    {48, 3, "`15Applying as a Musician ..."},
    {45, 5, "`15U`11s`03u`08al music type? (MOD, S3M, e`03t`11c`15)"},
    {44, 6, "`15[`11.`03.`08..............................`03.`11.`15]"},
    {48, 8, "`15S`11o`03n`08g type? (Dance,techno, e`03t`11c`15)"},
    {44, 9, "`15[`11.`03.`08..............................`03.`11.`15]"},
    {46, 11, "`15H`11o`03w `08much experience do you ha`03v`11e`15?"},
    {44, 12, "`15[`11.`03.`08..............................`03.`11.`15]"},
    {47, 14, "`15A`11n`03y`08thing else we should kn`03o`11w`15?"},
    {44, 15, "`15[`11.`03.`08..............................`03.`11.`15]"},
    {44, 16, "`15[`11.`03.`08..............................`03.`11.`15]"},
    {44, 17, "`15[`11.`03.`08..............................`03.`11.`15]"},
};

constexpr PromptLine AnsiArtistPrompts[] = {
    {44, 4, "`15Applying as an ansi artist ..."},
    {44, 6, "`15H`11o`03w `08long have you been doing ans`03i`11s`15?"},
    {44, 7, "`15[`11.`03.`08............................`03.`11.`15]"},
    {44, 9, " `15C`11a`03n `08you do fonts, pics, or bo`03t`11h`15?"},
    {44, 10, "`15[`11.`03.`08............................`03.`11.`15]"},
    {44, 12, "   `15A`11n`03y`08thing else we should kn`03o`11w`15?"},
    {44, 13, "`15[`11.`03.`08............................`03.`11.`15]"},
    {44, 14, "`15[`11.`03.`08............................`03.`11.`15]"},
    {44, 15, "`15[`11.`03.`08............................`03.`11.`15]"},
};

constexpr PromptLine CoderPrompts[] = {
    {44, 3, "      `15Applying as a coder ..."},
    {44, 4, "  `15H`11o`03w `08long have you been codi`03n`11g`15?"},
    {44, 5, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 7, "  `15T`11y`03p`08e of progs you usually co`03d`11e`15?"},
    {44, 8, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 9, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 11, " `15W`11h`03a`08t programming languages do `03y`11o`15u"},
    {44, 12, "      `15u`11s`03u`08ally use when codi`03n`11g`15?"},
    {44, 13, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 15, "    `15A`11n`03y`08thing else we should k`03n`11o`15w"},
    {44, 16, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 17, "`15[`11.`03.`08.............................`03.`11.`15]"},
};

constexpr PromptLine CourierPrompts[] = {
    {44, 3, "   `15Applying as a Courier ..."},
    {44, 5, "`15M`11o`03d`08em sp`03e`11e`15d [`11.`03.`08.`03.`11.`15] a`11r`03e`08a c`03o`11d`15e [`11.`03.`11.`15]"},
    {44, 6, "`15C`11a`03n `08you call long distan`03c`11e`15? [`11.`03.`08.`03.`11.`15]"},
    {44, 8, "  `15N`11a`03m`08e lots of boards you ar`03e `11o`15n"},
    {44, 9, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 10, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 11, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 12, "`15I`11f `03a`08nd where you have I-net acc`03e`11s`15s"},
    {44, 13, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 15, "   `15A`11n`03y`08thing else you wanna s`03a`11y`15?"},
    {44, 16, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 17, "`15[`11.`03.`08.............................`03.`11.`15]"},
};

constexpr PromptLine DistroPrompts[] = {
    {44, 4, "   `15Applying as a distro site ..."},
    {44, 6, "`15B`11o`03a`08rds N`03a`11m`15e [`11.`03.`08..................`03.`11.`15]"},
    {44, 7, "`15N`11u`03mb`11e`15r [`11.`03.`08...............`03.`11.`15]"},
    {44, 8, "`15N`11o`03d`11e`15s [`11..`15] M`11o`03d`08em sp`03e`11e`15d [`11.`03.`08.......`03.`11.`15]"},
    {44, 9, "`15M`11e`03g`08s online/to`03t`11a`15l [`11.`03.`08............`03.`11.`15]"},
    {44, 10, "`15T`11y`03p`08e (PD,Art,e`03t`11c`15) [`11.`03.`08............`03.`11.`15]"},
    {44, 11, "`15B`11e`03e`08n up for how lo`03n`11g`15? [`11.`03.`08........`03.`11.`15]"},
    {44, 12, "`15S`11y`03s`08op Al`03i`11a`15s [`11.`03.`08..................`03.`11.`15]"},
    {44, 13, "`15U`11s`03e`11rs `15[...`15]  C`11a`03l`08ls per `03d`11a`15y [`11.`03.`08...`03.`11.`15]"},
    {44, 15, "   `15A`11n`03y`08thing else we should kn`03o`11w`15? "},
    {44, 16, "`15[`11.`03.`08..............................`03.`11.`15]"},
    {44, 17, "`15[`11.`03.`08..............................`03.`11.`15]"},
};

constexpr PromptLine VgaRipPrompts[] = {
    {44, 4, "   `15Applying as a VGA/RIP artist..."},
    {44, 6, "  `15D`11o `03y`08ou do VGA's, RIP's, or bo`03t`11h`15?"},
    {44, 7, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 9, "`15W`11h`03a`08t drawing program(s) do you u`03s`11e`15?"},
    {44, 10, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 12, " `15H`11o`03w`08 much experience do you ha`03v`11e`15?"},
    {44, 13, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 15, "   `15A`11n`03y`08thing else we should kn`03o`11w`15?"},
    {44, 16, "`15[`11.`03.`08.............................`03.`11.`15]"},
    {44, 17, "`15[`11.`03.`08.............................`03.`11.`15]"},
};

template <size_t N>
constexpr int CountOf(const PromptLine (&)[N]) {
  return static_cast<int>(N);
}

constexpr RoleFormData FormOf(Role role, const PromptLine* prompts, int prompt_count) {
  return {role, prompts, prompt_count, RoleFieldTables[static_cast<int>(role)], RoleFieldCount(role)};
}

// In the order of the roles.
constexpr RoleFormData RoleForms[] = {
    FormOf(Role::Musician, MusicianPrompts, CountOf(MusicianPrompts)),
    FormOf(Role::AnsiArtist, AnsiArtistPrompts, CountOf(AnsiArtistPrompts)),
    FormOf(Role::Programmer, CoderPrompts, CountOf(CoderPrompts)),
    FormOf(Role::Courier, CourierPrompts, CountOf(CourierPrompts)),
    FormOf(Role::Distro, DistroPrompts, CountOf(DistroPrompts)),
    FormOf(Role::VgaRipArtist, VgaRipPrompts, CountOf(VgaRipPrompts)),
};
static_assert(std::size(RoleForms) == RoleCount, "one role form for each role");

constexpr bool RoleFormsInOrder() {
  for (int i = 0; i < RoleCount; ++i) {
    if (RoleForms[i].role != static_cast<Role>(i)) return false;
  }
  return true;
}
static_assert(RoleFormsInOrder(), "the role forms are in the order of the roles");

}  // namespace

const RoleFormData& RoleFormOf(Role role) { return RoleForms[static_cast<int>(role)]; }

void RunRoleForm(const RoleFormData& form) {
  for (int i = 0; i < form.prompt_count; ++i) {
    MoveCursor(form.prompts[i].column, form.prompts[i].row);
    WriteColored(form.prompts[i].text);
  }
  FieldCount = static_cast<int16_t>(form.field_count);
  MainFormMode = false;
  CurrentField = 1;
  CursorPos = 1;
  LoadFieldTable(*form.field_table);
  SetTextColor(8);
  ClearAnswers();
  MoveCursor(FieldTable[1].column, FieldTable[1].row);
  EditForm();
}

void MusicianForm() { RunRoleForm(RoleFormOf(Role::Musician)); }
void AnsiArtistForm() { RunRoleForm(RoleFormOf(Role::AnsiArtist)); }
void CoderForm() { RunRoleForm(RoleFormOf(Role::Programmer)); }
void CourierForm() { RunRoleForm(RoleFormOf(Role::Courier)); }
void DistroForm() { RunRoleForm(RoleFormOf(Role::Distro)); }
void VgaRipForm() { RunRoleForm(RoleFormOf(Role::VgaRipArtist)); }
