// The parts of the VT backends' core as values: the frame pacing, the
// terminal's size and its notice, the capability query's replies. The core
// itself, on a scripted terminal, is in test_vtbackend.cpp.
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "backends/vt/framepacing.h"
#include "backends/vt/keyinput.h"
#include "backends/vt/sizenotice.h"
#include "backends/vt/termquery.h"

namespace {

constexpr int64_t Ms = 1000000;

}  // namespace

// When a frame counts as taken: never while output is backed up (and the
// report's wait starts again), nor while a blocked write's time runs; by the
// clock without pacing; by the report with it, until the report is overdue,
// which turns the pacing to the clock until a report comes again.
TEST(FramePacing, AFrameIsTakenByItsReportOrByTheClock) {
  struct Case {
    const char* name;
    bool pacing;
    int outstanding;
    int64_t asked_at, busy_until, now;
    bool backed_up;
    bool taken, pacing_after, paused_after;
    int64_t asked_at_after;
  };
  const int64_t patience = 250 * Ms;
  const Case cases[] = {
      {"backed up", true, 1, 0, 0, 900 * Ms, true, false, true, false, 900 * Ms},
      {"a write blocked", false, 0, 0, 500 * Ms, 400 * Ms, false, false, false, false, 0},
      {"no pacing", false, 0, 0, 0, 400 * Ms, false, true, false, false, 0},
      {"its report came", true, 0, 0, 0, 400 * Ms, false, true, true, false, 0},
      {"its report is due", true, 1, 100 * Ms, 0, 350 * Ms, false, false, true, false, 100 * Ms},
      {"its report is overdue", true, 1, 100 * Ms, 0, 351 * Ms, false, true, false, true, 100 * Ms},
  };
  for (const Case& c : cases) {
    FramePacing p;
    p.report_pacing = c.pacing;
    p.reports_outstanding = c.outstanding;
    p.report_asked_at = c.asked_at;
    p.busy_until = c.busy_until;
    EXPECT_EQ(PacingFrameTaken(p, c.now, c.backed_up, patience), c.taken) << c.name;
    EXPECT_EQ(p.report_pacing, c.pacing_after) << c.name;
    EXPECT_EQ(p.report_paused, c.paused_after) << c.name;
    EXPECT_EQ(p.report_asked_at, c.asked_at_after) << c.name;
    if (c.paused_after) {
      EXPECT_EQ(p.reports_outstanding, 0) << c.name;
    }
  }
}

TEST(FramePacing, AReportAfterAPauseTurnsThePacingBackOn) {
  FramePacing p;
  p.report_pacing = true;
  PacingWritten(p, 1000, true, 5 * Ms);
  PacingWritten(p, 10, false, 0);
  EXPECT_EQ(p.reports_outstanding, 1);
  EXPECT_EQ(p.report_bytes, 1000u);
  EXPECT_EQ(p.unreported_bytes, 10u);
  EXPECT_TRUE(PacingFrameTaken(p, 5 * Ms + 251 * Ms, false, 250 * Ms));
  EXPECT_TRUE(p.report_paused);
  PacingTakeStatusReport(p);  // the late one
  EXPECT_TRUE(p.report_pacing);
  EXPECT_FALSE(p.report_paused);
  PacingTakeStatusReport(p);  // one more changes nothing
  EXPECT_TRUE(p.report_pacing);
  EXPECT_EQ(p.reports_outstanding, 0);
}

// At least ReportPatienceMilliseconds; otherwise the query's round trip,
// ReportPatienceRoundTrips times, as many times over as the frame was
// longer than the query.
TEST(FramePacing, PatienceGrowsWithTheRoundTripAndTheFramesLength) {
  struct {
    size_t report_bytes, query_bytes;
    int64_t round_trip, patience;
  } cases[] = {
      {100, 50, 1 * Ms, 250 * Ms},          {100, 50, 100 * Ms, 800 * Ms},
      {40, 50, 100 * Ms, 400 * Ms},         {5000, 50, 10 * Ms, 4000 * Ms},
      {5000, 0, 100 * Ms, 400 * Ms},
  };
  for (const auto& c : cases) {
    FramePacing p;
    p.report_bytes = c.report_bytes;
    EXPECT_EQ(ReportPatience(p, c.query_bytes, c.round_trip), c.patience) << c.report_bytes << " " << c.round_trip;
  }
}

TEST(FramePacing, TheClockTicksSeventyTimesASecondFromItsStart) {
  FramePacing p;
  PacingReset(p, 1000 * Ms);
  const int64_t tick = 1000000000 / FramesPerSecond;
  EXPECT_EQ(NextFrameTick(p, 1000 * Ms), 1000 * Ms + tick);
  EXPECT_EQ(NextFrameTick(p, 1000 * Ms + tick - 1), 1000 * Ms + tick);
  EXPECT_EQ(NextFrameTick(p, 1000 * Ms + tick + 1), 1000 * Ms + int64_t{2} * 1000000000 / FramesPerSecond);
  EXPECT_EQ(NextFrameTick(p, 2000 * Ms), 1000 * Ms + int64_t{71} * 1000000000 / FramesPerSecond);
}

// New cells are a new picture; new colours alone are not. One drawn before
// the terminal could report is confirmed by the first frame once it can.
TEST(FramePacing, ANewPictureIsOneOfNewCells) {
  FramePacing p;
  Cell cells[ScreenRows][ScreenColumns] = {};
  EXPECT_FALSE(PacingNewPicture(p, cells));
  cells[3][4] = Cell{'A', 0x07};
  EXPECT_TRUE(PacingNewPicture(p, cells));  // no pacing yet: to be confirmed
  EXPECT_TRUE(p.picture_unconfirmed);
  EXPECT_FALSE(PacingAsksReport(p, true, true, 0));
  p.report_pacing = true;
  EXPECT_TRUE(PacingNewPicture(p, cells)) << "the picture drawn before pacing";
  EXPECT_TRUE(PacingAsksReport(p, true, true, 0));
  EXPECT_FALSE(PacingAsksReport(p, false, true, 10)) << "not a frame of the clock";
  EXPECT_FALSE(PacingAsksReport(p, true, false, 10)) << "not drawn whole";
  p.picture_unconfirmed = false;
  EXPECT_FALSE(PacingNewPicture(p, cells));
  EXPECT_FALSE(PacingAsksReport(p, true, true, 0)) << "nothing to send, nothing to confirm";
}

// The terminal is asked once a session to make itself 80x25 when it is
// smaller; it counts as having done so only within the wait; its own size
// goes back only then.
TEST(TerminalSizeNotice, AskedOnceAndGivenBackOnlyWhenFollowed) {
  struct Step {
    int columns, rows;
    int64_t now;
    bool may_ask;
    bool ask, too_small;
  };
  struct Case {
    const char* name;
    Step steps[3];
    int n;
    const char* given_back;
  };
  const Case cases[] = {
      {"large enough", {{80, 25, 0, true, false, false}}, 1, ""},
      {"no size", {{0, 0, 0, true, false, false}}, 1, ""},
      {"followed", {{80, 24, 0, true, true, true}, {80, 25, 100 * Ms, true, false, false}}, 2, "\x1b[8;24;80t"},
      {"followed too late", {{80, 24, 0, true, true, true}, {80, 25, 600 * Ms, true, false, false}}, 2, ""},
      {"refused, then smaller", {{80, 24, 0, true, true, true}, {70, 20, 100 * Ms, true, false, true}}, 2, ""},
      {"not while the run ends", {{80, 24, 0, false, false, true}, {79, 25, 10 * Ms, true, true, true}}, 2, ""},
  };
  for (const Case& c : cases) {
    TerminalSize size;
    for (int i = 0; i < c.n; ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(SizeTake(size, s.columns, s.rows, s.now, s.may_ask), s.ask) << c.name << " step " << i;
      EXPECT_EQ(size.too_small, s.too_small) << c.name << " step " << i;
    }
    char back[32];
    size_t n = SizeGiveBack(size, back, sizeof back);
    EXPECT_EQ(std::string(back, n), c.given_back) << c.name;
  }
}

// What the replies tell an open query, and that nothing counts after DA1.
TEST(TerminalQueryReplies, EachReplyFillsItsAnswerUntilDa1) {
  TerminalQuery q;
  q.open = true;
  q.sent = 10 * Ms;
  TerminalReply version{ReplyKind::Dcs, 0, 0, 0, 0, {}, 0, {}};
  const char text[] = ">|XTerm(390)";
  version.length = sizeof text - 1;
  std::memcpy(version.text, text, sizeof text - 1);
  EXPECT_FALSE(QueryTakeReply(q, version, 11 * Ms));
  EXPECT_STREQ(q.answers.version, "XTerm(390)");
  TerminalReply cpr{ReplyKind::Csi, 0, 0, 'R', 2, {1, 3}, 0, {}};
  EXPECT_FALSE(QueryTakeReply(q, cpr, 12 * Ms));
  EXPECT_EQ(q.answers.probe_columns, 2);
  TerminalReply decrpm{ReplyKind::Csi, '?', '$', 'y', 2, {2026, 2}, 0, {}};
  EXPECT_FALSE(QueryTakeReply(q, decrpm, 12 * Ms));
  EXPECT_TRUE(q.answers.synchronized);
  TerminalReply dsr{ReplyKind::Csi, 0, 0, 'n', 1, {0}, 0, {}};
  EXPECT_TRUE(IsStatusReport(dsr));
  EXPECT_FALSE(IsStatusReport(cpr));
  TerminalReply da1{ReplyKind::Csi, '=', 0, 'c', 2, {67, 84}, 0, {}};
  EXPECT_TRUE(QueryTakeReply(q, da1, 30 * Ms));
  EXPECT_TRUE(q.answers.bbs_terminal);
  EXPECT_FALSE(q.open);
  EXPECT_EQ(q.round_trip, 20 * Ms);
  TerminalReply osc{ReplyKind::Osc, 0, 0, 0, 0, {}, 2, {'4', ';'}};
  EXPECT_FALSE(QueryTakeReply(q, osc, 40 * Ms));
  EXPECT_FALSE(q.answers.palette) << "an answer after DA1's is no answer to the query";

  // The options for the answers: the probe's set unless fixed, the choice
  // over the best method.
  VtOptions before;
  before.cp437 = false;
  q.choice = ColorChoice::Ansi16;
  VtOptions after = OptionsForAnswers(before, q, false);
  EXPECT_TRUE(after.cp437);
  EXPECT_EQ(after.color, ColorMethod::Ansi16);
  EXPECT_EQ(after.family, TerminalFamily::Bbs);
  EXPECT_TRUE(after.synchronized);
  EXPECT_FALSE(OptionsForAnswers(before, q, true).cp437) << "a fixed character set";
  q.choice = ColorChoice::Auto;
  EXPECT_EQ(OptionsForAnswers(before, q, false).color, ColorMethod::Palette) << "the BBS terminal's palette";
}

// The queue keeps its order across its end and drops what does not fit.
TEST(KeyInputQueue, FirstInFirstOutAndFullMeansDropped) {
  KeyInput k;
  int16_t code = 0;
  EXPECT_FALSE(KeyInputPop(k, code));
  for (int i = 0; i < KeyInput::QueueSize - 2; ++i) KeyInputPush(k, 1);
  for (int i = 0; i < KeyInput::QueueSize - 2; ++i) KeyInputPop(k, code);
  for (int16_t i = 0; i < KeyInput::QueueSize + 5; ++i) KeyInputPush(k, i);  // wraps, then full
  EXPECT_EQ(k.count, KeyInput::QueueSize);
  EXPECT_FALSE(KeyInputHasRoom(k, 1));
  for (int16_t i = 0; i < KeyInput::QueueSize; ++i) {
    ASSERT_TRUE(KeyInputPop(k, code));
    ASSERT_EQ(code, i);
  }
  EXPECT_FALSE(KeyInputPop(k, code));
  EXPECT_TRUE(KeyInputHasRoom(k, KeyInput::QueueSize));
}

// A lone ESC waits for the Escape delay, a sequence for the longer of the
// sequence delay and the Escape delay, from the last byte; nothing waits in
// the middle of nothing.
TEST(KeyInputQueue, TheDeadlineIsThatOfWhatTheDecoderWaitsFor) {
  struct {
    const char* bytes;
    int esc_ms;
    int64_t deadline;  // after now; -1: none
  } cases[] = {
      {"a", 30, -1},
      {"\x1b", 30, 30 * Ms},
      {"\x1b[", 30, SequenceDelayMilliseconds * Ms},
      {"\x1b[1", 500, 500 * Ms},  // an Escape delay longer than the sequence delay
      {"\x1b[A", 30, -1},
      {"\x1bO", 150, 150 * Ms},
  };
  const int64_t now = 1000 * Ms;
  for (const auto& c : cases) {
    KeyInput k;
    KeyDecoderReset(k.decoder, false);
    k.esc_delay_ns = c.esc_ms * Ms;
    int16_t codes[KeyDecodeMaxCodes];
    for (const char* p = c.bytes; *p != '\0'; ++p) KeyDecodeByte(k.decoder, static_cast<uint8_t>(*p), codes);
    KeyInputStartDeadline(k, now);
    EXPECT_EQ(KeyInputDeadline(k), c.deadline < 0 ? -1 : now + c.deadline) << "case " << (&c - cases);
  }
}
