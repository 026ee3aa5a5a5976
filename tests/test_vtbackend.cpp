// The core every byte-stream backend shares (VtBackend), on a scripted
// stream: the test decides what each read brings, so where a read ends,
// and what is still unread then, is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/vt/vtbackend.h"

namespace {

// Reads of ReadChunk bytes from a fixed input, as a terminal delivers a
// burst; nothing is written anywhere. Once the input is used up, a wait
// without a deadline is the end of input.
class ScriptedStream : public VtBackend {
 public:
  explicit ScriptedStream(std::string input) : input_(std::move(input)) {
    ResetCore(VtOptions{});
    SetSize(ScreenColumns, ScreenRows);
  }

 protected:
  void HandleEvents() override {}
  void WaitForInput(int64_t deadline) override {
    if (CanTakeInput() && at_ < input_.size()) {
      size_t n = std::min(input_.size() - at_, static_cast<size_t>(ReadChunk));
      TakeInput(reinterpret_cast<const uint8_t*>(input_.data() + at_), n);
      at_ += n;
      return;
    }
    if (deadline < 0) {
      if (at_ == input_.size()) NoteInputEnded();
      return;
    }
    int64_t left = deadline - MonotonicNow();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  }
  void WriteOutput(const char*, size_t) override {}
  bool OutputBackedUp() override { return false; }
  bool InputPending() override { return at_ < input_.size(); }

 private:
  std::string input_;
  size_t at_ = 0;
};

// A burst of Down arrows while a fade runs (64 frames, nobody reading keys):
// the queue fills, so reading stops after the 19th read, with more in the
// stream. Each prefix moves where that read ends: on the ESC of an arrow,
// on its "B", or on its "ESC [". Neither the Escape delay nor the deadline
// of the unfinished sequence may decide then; every arrow arrives whole.
TEST(VtBackendCore, NoDeadlineDecidesWhileABurstIsStillUnread) {
  for (const std::string prefix : {"", "a", "ab"}) {
    SCOPED_TRACE("prefix '" + prefix + "'");
    std::string bytes = prefix;
    std::vector<int> codes(prefix.begin(), prefix.end());
    for (int i = 0; i < 2000; ++i) {
      bytes += "\x1b[B";
      codes.insert(codes.end(), {0, 80});
    }
    ConsoleReset();
    ScriptedStream stream(bytes);
    for (int frame = 0; frame < 64; ++frame) stream.WaitFrame();
    std::vector<int> got;
    for (int code = stream.NextKeyCode(); code != -1; code = stream.NextKeyCode()) got.push_back(code);
    size_t same = 0;
    while (same < got.size() && same < codes.size() && got[same] == codes[same]) ++same;
    EXPECT_TRUE(same == got.size() && same == codes.size())
        << got.size() << " keys for " << codes.size() << "; the first wrong one is key " << same << ": "
        << (same < got.size() ? got[same] : -1);
  }
}

}  // namespace
