#include "driver/driver.h"

#include <cstring>
#include <iterator>

#include "appfile/appfile.h"
#include "console/console.h"
#include "forms/fieldstate.h"
#include "forms/mainform.h"
#include "forms/roleforms.h"
#include "forms/roletable.h"
#include "render/ansi.h"
#include "render/artwork.h"
#include "render/fader.h"

namespace {

struct DispatchEntry {
  Role role;
  void (*form)();
};

// Compared with AppFileName in this order.
constexpr DispatchEntry DispatchTable[] = {
    {Role::AnsiArtist, AnsiArtistForm}, {Role::Programmer, CoderForm},  {Role::Courier, CourierForm},
    {Role::Distro, DistroForm},         {Role::VgaRipArtist, VgaRipForm}, {Role::Musician, MusicianForm},
};
static_assert(std::size(DispatchTable) == RoleCount, "one dispatch entry for each role");

constexpr bool DispatchesEveryRoleOnce() {
  for (int r = 0; r < RoleCount; ++r) {
    int seen = 0;
    for (const DispatchEntry& e : DispatchTable) seen += e.role == static_cast<Role>(r) ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(DispatchesEveryRoleOnce(), "every role is dispatched exactly once");

// Runs the role form whose file name is AppFileName; its section is appended
// right after its editor returns, whichever way it ended.
void Dispatch() {
  for (const DispatchEntry& e : DispatchTable) {
    std::string_view name = RoleEntryOf(e.role).file_name;
    if (AppFileName.size() == name.size() && std::memcmp(AppFileName.data(), name.data(), name.size()) == 0) {
      e.form();
      AppendRoleSection(e.role);
    }
  }
}

void Run() {
  ConsoleInit();
  ClearScreen();
  SavePalette();
  BlackenPalette();
  DrawIntroLogo();
  FadeIn();
  // Any key ends the wait; an extended key is taken whole, so its scan code
  // is not typed into the first field.
  if (ReadKey() == 0) ReadKey();
  RunMainForm();
  if (!AppFileName.empty()) WriteHeaderSection();
  Dispatch();
  if (!MainFormMode) StampCompletion();
  FadeOut();
  ClearScreen();
  DrawClosingLogo();
  FadeIn();
}

}  // namespace

void ResetProgramState() {
  ConsoleReset();
  ResetFormState();
  ResetAppFile();
  Ansi = AnsiState{};
  std::memset(SavedPalette, 0, sizeof SavedPalette);
}

int RunDurgapp() {
  try {
    Run();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return 0;
}

int RunHeadless(HeadlessBackend& backend) {
  ConsoleAttach(&backend);
  int status = RunDurgapp();
  ConsoleAttach(nullptr);
  return status;
}
