#include "driver/driver.h"

#include <cstring>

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

void Dispatch() {
  for (const DispatchEntry& e : DispatchTable) {
    std::string_view name = RoleEntryOf(e.role).file_name;
    if (AppFileName.size() == name.size() && std::memcmp(AppFileName.data(), name.data(), name.size()) == 0) {
      e.form();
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
