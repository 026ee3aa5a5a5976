// durgapp-screens: runs the program headless with a key script and writes the
// screen as it stands at every key read (and, with --frames, at every display
// frame) into a directory, in the BIN layout (4000 bytes) and as XBin with the
// colour table of that moment, plus a text dump of each key-read screen.
//
//   durgapp-screens [--frames] OUTDIR 'KEY SCRIPT'
//
// Key scripts: plain characters, and {Enter} {Esc} {Up} {Down} {Bs} ... (see
// ParseKeyScript). The application file is written to the current directory.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console/screendump.h"
#include "driver/driver.h"
#include "testing/headlessrun.h"

namespace {
void Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
  bool frames = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--frames") == 0) {
    frames = true;
    ++arg;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: %s [--frames] OUTDIR 'KEY SCRIPT'\n", argv[0]);
    return 2;
  }
  std::string dir = argv[arg];
  std::vector<int> keys;
  if (!ParseKeyScript(argv[arg + 1], keys)) {
    std::fprintf(stderr, "%s: malformed key script\n", argv[0]);
    return 2;
  }
  HeadlessBackend backend(keys);
  unsigned key_shots = 0, frame_shots = 0;
  backend.observer = [&](bool frame) {
    char name[64];
    if (frame) {
      if (!frames) return;
      std::snprintf(name, sizeof name, "/frame-%04u.xb", frame_shots++);
      Save(dir + name, DumpScreenXBin());
    } else {
      std::snprintf(name, sizeof name, "/key-%03u", key_shots++);
      Save(dir + name + ".bin", DumpScreenBin());
      Save(dir + name + ".xb", DumpScreenXBin());
      Save(dir + name + ".txt", DumpScreenText());
    }
  };
  ResetProgramState();
  int status = RunHeadless(backend).status;
  Save(dir + "/final.bin", DumpScreenBin());
  Save(dir + "/final.xb", DumpScreenXBin());
  Save(dir + "/final.txt", DumpScreenText());
  std::printf("exit status %d, %u key reads, %u frames\n", status, key_shots, backend.frames);
  return 0;
}
