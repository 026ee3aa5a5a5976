// Micro-benchmarks of the ANSI interpreter: the intro logo as the program
// draws it, and each file of a directory of ANSI art read at start-up (given
// as the first argument after Google Benchmark's own flags, or in
// DURGAPP_ANSI_CORPUS).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "driver/driver.h"
#include "render/ansi.h"
#include "render/artwork.h"

namespace {

void FreshHeadlessConsole() {
  ResetProgramState();
  ConsoleAttach(nullptr);
  ConsoleInit();
}

// The intro logo: ClearScreen, then its 40 chunks through AnsiWriteLine.
void BM_AnsiIntroLogo(benchmark::State& state) {
  FreshHeadlessConsole();
  size_t bytes = 0;
  for (int i = 0; i < IntroLogoChunkCount; ++i) bytes += IntroLogo[i].size();
  for (auto _ : state) {
    ClearScreen();
    AnsiState ansi;
    for (int i = 0; i < IntroLogoChunkCount; ++i) AnsiWriteLine(ansi, IntroLogo[i]);
    benchmark::DoNotOptimize(Screen.cells[0][0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_AnsiIntroLogo);

// A file cut as the interpreter takes text: at each LF a line for
// AnsiWriteLine; a line longer than a short string (255) is split before an
// ESC (or at 255 if it has none) into pieces for AnsiWrite, so that every
// byte is drawn and no sequence is cut.
struct Piece {
  std::string_view text;
  bool ends_line;
};

std::vector<Piece> CutIntoPieces(std::string_view file) {
  std::vector<Piece> pieces;
  constexpr size_t Max = 255;
  size_t start = 0;
  while (start < file.size()) {
    size_t lf = file.find('\n', start);
    size_t end = lf == std::string_view::npos ? file.size() : lf;
    std::string_view line = file.substr(start, end - start);
    while (line.size() > Max) {
      size_t cut = line.rfind('\x1b', Max);
      if (cut == std::string_view::npos || cut == 0) cut = Max;
      pieces.push_back({line.substr(0, cut), false});
      line.remove_prefix(cut);
    }
    pieces.push_back({line, lf != std::string_view::npos});
    start = end + 1;
  }
  return pieces;
}

struct ArtFile {
  std::string name;
  std::string bytes;
  std::vector<Piece> pieces;
};

std::vector<ArtFile>& Corpus() {
  static std::vector<ArtFile> files;
  return files;
}

void DrawPieces(const std::vector<Piece>& pieces) {
  AnsiState ansi;
  for (const Piece& p : pieces) {
    if (p.ends_line) {
      AnsiWriteLine(ansi, p.text);
    } else {
      AnsiWrite(ansi, p.text);
    }
  }
}

void BM_AnsiCorpusFile(benchmark::State& state, const ArtFile* file) {
  FreshHeadlessConsole();
  for (auto _ : state) {
    ClearScreen();
    DrawPieces(file->pieces);
    benchmark::DoNotOptimize(Screen.cells[0][0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes.size()));
}

bool EndsWithAnsi(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".ans";
}

int LoadCorpus(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (EndsWithAnsi(name)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<ArtFile>& files = Corpus();
  files.reserve(names.size());  // the pieces point into the strings: no moves after this
  for (const std::string& name : names) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back({name, s.str(), {}});
    files.back().pieces = CutIntoPieces(files.back().bytes);
  }
  return static_cast<int>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else if (const char* env = std::getenv("DURGAPP_ANSI_CORPUS")) {
    dir = env;
  }
  if (!dir.empty()) {
    int n = LoadCorpus(dir);
    if (n < 0) {
      std::fprintf(stderr, "durgapp_bench: cannot read the ANSI directory %s\n", dir.c_str());
      return 1;
    }
    for (const ArtFile& f : Corpus()) {
      benchmark::RegisterBenchmark(("BM_AnsiCorpus/" + f.name).c_str(), BM_AnsiCorpusFile, &f);
    }
  } else {
    std::fprintf(stderr, "durgapp_bench: no ANSI directory given (argument or DURGAPP_ANSI_CORPUS): "
                         "only the intro logo is measured\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
