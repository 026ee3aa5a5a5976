// The core every byte-stream backend shares (VtBackend), on a scripted
// stream: the test decides what each read brings, so where a read ends,
// and what is still unread then, is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "backends/clock/clock.h"
#include "backends/vt/vtbackend.h"
#include "console/console.h"
#include "console/dac.h"

namespace {

// Reads of ReadChunk bytes from a fixed input, as a terminal delivers a
// burst; nothing is written anywhere. Once the input is used up, a wait
// without a deadline is the end of input.
class ScriptedStream : public VtBackend {
 public:
  // open: once the input is used up the stream stays open (waits sleep to
  // their deadline) instead of ending.
  explicit ScriptedStream(std::string input, bool open = false) : input_(std::move(input)), open_(open) {
    ResetCore(VtOptions{});
    SetSize(ScreenColumns, ScreenRows);
  }
  using VtBackend::NoteEnd;
  using VtBackend::NoteSignal;
  using VtBackend::SetLimits;
  std::string written;  // everything the core wrote to the terminal

 protected:
  void HandleEvents() override {}
  void WaitForInput(int64_t deadline) override {
    if (CanTakeInput() && at_ < input_.size()) {
      size_t n = std::min(input_.size() - at_, static_cast<size_t>(ReadChunk));
      TakeInput(reinterpret_cast<const uint8_t*>(input_.data() + at_), n);
      at_ += n;
      return;
    }
    if (deadline < 0 && !open_) {
      if (at_ == input_.size()) NoteInputEnded();
      return;
    }
    if (deadline < 0) deadline = MonotonicNow() + 1000000000;
    int64_t left = deadline - MonotonicNow();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  }
  void WriteOutput(const char* bytes, size_t length) override { written.append(bytes, length); }
  bool OutputBackedUp() override { return false; }
  bool InputPending() override { return at_ < input_.size(); }

 private:
  std::string input_;
  bool open_ = false;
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

// Why a session was broken off, as the core tells the program: the keys
// typed before the end of input or a limit are all read first, and the
// first cause counts.
TEST(VtBackendCore, EachEndHasItsCause) {
  struct Case {
    const char* name;
    std::string input;
    bool open;           // the stream stays open once its input is used up
    int64_t idle_ms, session_ms;
    int signal;          // noted before the keys are read (0: none)
    SessionEnd cause;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Ctrl-C (at once: the keys read with it are not taken)", "ab\x03" "c", false, 0, 0, 0,
       SessionEnd::Interrupted, {}},
      {"end of input", "ab", false, 0, 0, 0, SessionEnd::HungUp, {'a', 'b'}},
      {"idle", "ab", true, 50, 0, 0, SessionEnd::Idle, {'a', 'b'}},
      {"session time", "ab", true, 0, 50, 0, SessionEnd::TimeUp, {'a', 'b'}},
      {"the shorter limit", "a", true, 5000, 50, 0, SessionEnd::TimeUp, {'a'}},
      {"stopped", "ab", true, 0, 0, SIGTERM, SessionEnd::Stopped, {}},
      {"a hang-up signal", "ab", true, 0, 0, SIGHUP, SessionEnd::HungUp, {}},
      {"an interrupt signal", "ab", true, 0, 0, SIGINT, SessionEnd::Interrupted, {}},
      {"the first cause counts", "a\x03", true, 50, 0, 0, SessionEnd::Interrupted, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleReset();
    ScriptedStream stream(c.input, c.open);
    EXPECT_EQ(stream.EndCause(), SessionEnd::None);
    stream.SetLimits(c.idle_ms, c.session_ms);
    if (c.signal != 0) stream.NoteSignal(c.signal);
    std::vector<int> got;
    for (int code = stream.NextKeyCode(); code != -1; code = stream.NextKeyCode()) got.push_back(code);
    EXPECT_EQ(got, c.keys);
    EXPECT_EQ(stream.EndCause(), c.cause);
    // A later cause changes nothing.
    stream.NoteSignal(SIGTERM);
    EXPECT_EQ(stream.EndCause(), c.cause);
  }
}

// A terminal on a scripted stream that answers what it is asked at once:
// the capability query (DA1, and the status report within it) and the
// status reports after frames, the first `reports` of them (-1: all). Once
// a frame has asked for a report, its output counts as backed up for the
// next `backed_up` looks.
class AnsweringTerminal : public VtBackend {
 public:
  // late_ms: the answers to the query come this long after it.
  AnsweringTerminal(int reports, int backed_up, int late_ms = 0)
      : reports_(reports), backed_up_(backed_up), late_ns_(int64_t{late_ms} * 1000000) {
    ResetCore(VtOptions{});
    SetSize(ScreenColumns, ScreenRows);
  }
  using VtBackend::QueryTerminal;
  bool Paced() const { return Options().color == ColorMethod::Palette; }
  int Asked() const { return asked_; }

 protected:
  void HandleEvents() override {}
  void WaitForInput(int64_t deadline) override {
    if (!late_.empty() && MonotonicNow() >= late_at_) input_ += std::move(late_), late_.clear();
    if (!late_.empty() && (deadline < 0 || late_at_ < deadline)) deadline = late_at_;
    if (!input_.empty()) {
      std::string bytes;
      bytes.swap(input_);
      TakeInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      return;
    }
    if (deadline < 0) deadline = MonotonicNow() + 1000000000;
    int64_t left = deadline - MonotonicNow();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
  }
  void WriteOutput(const char* bytes, size_t length) override {
    std::string out(bytes, length);
    if (out.find("\x1b[c") != std::string::npos) {  // the query, its report among it
      (late_ns_ > 0 ? late_ : input_) += "\x1b]4;1;rgb:aaaa/0000/0000\x1b\\\x1b[0n\x1b[?62c";
      late_at_ = MonotonicNow() + late_ns_;
      return;
    }
    for (size_t at = out.find("\x1b[5n"); at != std::string::npos; at = out.find("\x1b[5n", at + 1)) {
      if (reports_ != 0) input_ += "\x1b[0n";
      if (reports_ > 0) --reports_;
      ++asked_;
    }
    draining_ = asked_ > 0;
  }
  bool OutputBackedUp() override { return draining_ && backed_up_ > 0 && backed_up_-- > 0; }
  bool InputPending() override { return !input_.empty(); }

 private:
  int reports_;
  int backed_up_;
  int64_t late_ns_;
  int64_t late_at_ = 0;
  std::string late_;
  int asked_ = 0;
  bool draining_ = false;  // the frame that asked for a report is still on its way
  std::string input_;
};

// The frame that draws new cells waits until the terminal has shown them
// (its report), before the fade that follows: however the report and the
// end of the output's backlog come, that wait ends as soon as both are in,
// and a terminal that stops answering costs a short patience, not seconds.
TEST(VtBackendCore, TheWaitForANewPictureEndsOnceTheTerminalHasIt) {
  struct Case {
    const char* name;
    int reports;    // reports answered after the query's (-1: all)
    int backed_up;  // looks at the output that find it backed up
  };
  const Case cases[] = {
      {"answered, nothing backed up", -1, 0},
      {"answered while the output still drains", -1, 3},
      {"the query's report only", 0, 0},
      {"the query's report only, the output draining", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleReset();
    AnsweringTerminal terminal(c.reports, c.backed_up);
    terminal.QueryTerminal(ColorChoice::Auto, TerminalHints{});
    ASSERT_TRUE(terminal.Paced());
    Screen.cells[0][0].ch = 'D';  // a new picture
    auto start = std::chrono::steady_clock::now();
    terminal.WaitFrame();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(terminal.Asked(), 1);  // the picture's frame asked for its report
    // Before, the wait ran to a patience of five seconds.
    EXPECT_LT(waited, 2.0);
  }
}

// Answers that come after the query's wait (a slow line carries the query
// slowly): they still choose the colour method and turn on the pacing, and
// the picture drawn before them is waited for once they are in.
TEST(VtBackendCore, LateAnswersToTheQueryCountForTheFramesAfterThem) {
  ConsoleReset();
  AnsweringTerminal terminal(-1, 0, 2 * QueryWaitMilliseconds);
  terminal.QueryTerminal(ColorChoice::Auto, TerminalHints{});
  EXPECT_EQ(terminal.Options().color, ColorMethod::Ansi16);  // nothing known yet
  Screen.cells[0][0].ch = 'D';                              // the intro, drawn
  terminal.WaitFrame();
  EXPECT_EQ(terminal.Asked(), 0);
  for (int frame = 0; frame < 2 * QueryWaitMilliseconds * FramesPerSecond / 1000 + 2; ++frame) terminal.WaitFrame();
  EXPECT_EQ(terminal.Options().color, ColorMethod::Palette);
  EXPECT_EQ(terminal.Asked(), 1);  // the first frame after the answers waits for the picture
  terminal.WaitFrame();
  EXPECT_EQ(terminal.Asked(), 1);  // nothing new: no report asked
}

// An end the user did not choose is explained in one line; one they chose
// (Ctrl-C), or one nobody is left to read (a hang-up), is not.
TEST(VtBackendCore, EndsTheUserDidNotChooseSayWhy) {
  struct Case {
    SessionEnd cause;
    int64_t idle_ms;
    const char* notice;
  };
  const Case cases[] = {
      {SessionEnd::Idle, 300000, "No key for 5 minutes: the session is closed."},
      {SessionEnd::Idle, 60000, "No key for 1 minute: the session is closed."},
      {SessionEnd::Idle, 90000, "No key for 90 seconds: the session is closed."},
      {SessionEnd::Idle, 1000, "No key for 1 second: the session is closed."},
      {SessionEnd::TimeUp, 0, "The session's time is up: the session is closed."},
      {SessionEnd::Stopped, 0, "The program is being stopped: the session is closed."},
      {SessionEnd::Interrupted, 0, ""},
      {SessionEnd::HungUp, 0, ""},
      {SessionEnd::None, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    ScriptedStream stream("", true);
    stream.SetLimits(c.idle_ms, 0);
    if (c.cause != SessionEnd::None) stream.NoteEnd(c.cause);
    EXPECT_EQ(stream.EndNotice(), c.notice);
    EXPECT_LE(stream.EndNotice().size(), static_cast<size_t>(ScreenColumns));
  }
}

// A screen the terminal shows already is not rendered again (a key typed
// into a full field costs no scan of the screen); whatever the renderer
// reads that changes after such a skip is drawn: a glyph, a colour, the
// cursor's place or its visibility, a colour-table entry, a bell.
TEST(VtBackendCore, AScreenShownAlreadyIsNotRenderedAgainButEveryChangeIs) {
  struct Change {
    const char* name;
    void (*make)();
  };
  const Change changes[] = {
      {"a glyph", [] { Screen.cells[3][4] = Cell{'x', 0x1E}; }},
      {"its colour only", [] { Screen.cells[3][4].attr = 0x1F; }},
      {"the cursor's place", [] { MoveCursor(10, 12); }},
      {"a colour-table entry in use", [] { Screen.dac[ConsoleColorDacIndex[15]][0] = 5; }},
      {"a bell", [] { ++Screen.bells; }},
  };
  ConsoleReset();
  ScriptedStream stream("", true);
  stream.Present();
  EXPECT_NE(stream.written, "") << "the first screen";
  for (const Change& c : changes) {
    stream.written.clear();
    stream.Present();
    EXPECT_EQ(stream.written, "") << "before " << c.name;
    c.make();
    stream.Present();
    EXPECT_NE(stream.written, "") << c.name;
  }
  stream.written.clear();
  stream.WaitFrame();  // a frame draws with the cursor hidden
  EXPECT_NE(stream.written.find("\x1b[?25l"), std::string::npos);
  stream.written.clear();
  stream.Present();
  EXPECT_NE(stream.written.find("\x1b[?25h"), std::string::npos);
}

}  // namespace
