// Micro-benchmarks of the terminal renderer: what one VtRender costs, and how
// many bytes it sends, for a change of every cell (glyph and colour), for a
// fade step (every colour, no glyph), and for one typed character.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "backends/vt/vtrender.h"
#include "console/console.h"
#include "console/dac.h"
#include "driver/driver.h"

namespace {

// A screen of the text mode's colours with every cell set from a pattern.
void FillScreen(VirtualScreen& s, int seed) {
  ResetProgramState();
  ConsoleAttach(nullptr);
  ConsoleReset();
  s = Screen;
  for (int r = 0; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      int k = r * ScreenColumns + c + seed;
      s.cells[r][c].ch = static_cast<uint8_t>(33 + k % 90);
      s.cells[r][c].attr = static_cast<uint8_t>(((k / 7 + seed) % 15 + 1) | (((k / 80 + seed) % 8) << 4));
    }
  }
  s.column = 1;
  s.row = 1;
}

struct Frames {
  VirtualScreen a, b;
  VtState state;
  VtOptions options;
  std::unique_ptr<char[]> out{new char[VtFrameBytes]};
};

// Renders a, then b, a, b ... each one a change from the one before.
void RenderAlternating(benchmark::State& st, Frames& f) {
  size_t bytes = VtRender(f.a, true, f.state, f.options, f.out.get(), VtFrameBytes);
  size_t total = 0;
  bool odd = false;
  for (auto _ : st) {
    bytes = VtRender(odd ? f.a : f.b, true, f.state, f.options, f.out.get(), VtFrameBytes);
    benchmark::DoNotOptimize(f.out[0]);
    total += bytes;
    odd = !odd;
  }
  st.counters["bytes_per_render"] = static_cast<double>(total) / static_cast<double>(st.iterations());
  st.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_VtRenderFullScreenChange(benchmark::State& st) {
  auto f = std::make_unique<Frames>();
  FillScreen(f->a, 0);
  FillScreen(f->b, 41);
  f->options.color = st.range(0) != 0 ? ColorMethod::Truecolor : ColorMethod::Xterm256;
  RenderAlternating(st, *f);
}
BENCHMARK(BM_VtRenderFullScreenChange)->ArgName("truecolor")->Arg(1)->Arg(0);

// A fade step: the same cells, every entry of the colour table one unit on.
void BM_VtRenderFadeStep(benchmark::State& st) {
  auto f = std::make_unique<Frames>();
  FillScreen(f->a, 0);
  f->b = f->a;
  for (int i = 0; i < 65; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (f->b.dac[i][k] > 0) --f->b.dac[i][k];
    }
  }
  f->options.color = st.range(0) != 0 ? ColorMethod::Truecolor : ColorMethod::Xterm256;
  RenderAlternating(st, *f);
}
BENCHMARK(BM_VtRenderFadeStep)->ArgName("truecolor")->Arg(1)->Arg(0);

// A typed key: one glyph in colour 8, the cursor one column on.
void BM_VtRenderOneCell(benchmark::State& st) {
  auto f = std::make_unique<Frames>();
  FillScreen(f->a, 0);
  f->b = f->a;
  f->a.column = 12;
  f->a.row = 3;
  f->b.cells[2][11] = Cell{'x', 8};
  f->b.column = 13;
  f->b.row = 3;
  RenderAlternating(st, *f);
}
BENCHMARK(BM_VtRenderOneCell);

}  // namespace
