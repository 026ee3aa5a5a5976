#pragma once
// The frame clock and the pacing of frames: a 70 Hz clock from the start of
// the session; a frame whose predecessor the terminal has not yet taken is
// skipped. Where the terminal gives status reports, each frame asks for one
// and the next waits for it; where it does not, or one goes unanswered, a
// frame counts as taken by the clock. Pure: the backend hands in the time
// and whether its output is backed up.
#include <cstddef>
#include <cstdint>

#include "console/console.h"

// VGA text mode shows 70 frames a second; the fades step once per frame.
constexpr int FramesPerSecond = 70;

// A frame asks the terminal to report once it has taken it (DSR); an
// answer that does not come within a few round trips of the query's
// (ReportPatienceRoundTrips, scaled by the frame's bytes over the query's),
// and at least this long, is not waited for: the frames then go by the
// clock until an answer comes again.
constexpr int ReportPatienceMilliseconds = 250;
constexpr int ReportPatienceRoundTrips = 4;

struct FramePacing {
  int64_t clock_base = 0;  // the frame clock's start (monotonic ns)
  int64_t busy_until = 0;  // a write that blocked: the terminal is given as long again
  uint32_t frames_skipped = 0;
  // Pacing by the terminal's status reports: reports asked for and not yet
  // answered, and when the wait for the last began (when it was asked, or
  // later, when the frame before it had left). paused: one went unanswered,
  // so the frames go by the clock until an answer comes again.
  bool report_pacing = false;
  bool report_paused = false;
  int reports_outstanding = 0;
  int64_t report_asked_at = 0;
  size_t report_bytes = 0;      // written before the last report, since the one before
  size_t unreported_bytes = 0;  // written since the last report
  // A new picture went out while there was no pacing: the first frame once
  // there is asks for a report and waits for it.
  bool picture_unconfirmed = false;
  // The cells as the last frame had them: a frame that changes them (not
  // only their colours) is waited for before the clock goes on.
  Cell last_cells[ScreenRows][ScreenColumns] = {};
};

// A new session: the clock starts now (when the last report was asked is
// kept).
void PacingReset(FramePacing& pacing, int64_t now);

// Pacing by reports where the query's answers say the terminal gives them.
void PacingFromAnswers(FramePacing& pacing, bool status_report);

// A status report came (not the query's own).
void PacingTakeStatusReport(FramePacing& pacing);

// How long a frame's report is waited for: a few of the query's round trips
// (of query_bytes), as many times over as the frame was longer.
int64_t ReportPatience(const FramePacing& pacing, size_t query_bytes, int64_t query_round_trip);

// The terminal has taken the last frame (by its report, or by the clock
// where it does not report) and nothing is backed up. A report overdue
// (past patience) turns the pacing to the clock.
bool PacingFrameTaken(FramePacing& pacing, int64_t now, bool backed_up, int64_t patience);

// When a frame may count as taken with nothing read: a write's busy time
// running out, or output draining (nothing wakes the wait for either).
int64_t PacingCheckDeadline(const FramePacing& pacing, int64_t now, int64_t deadline, bool backed_up);

// The next tick of the frame clock after now.
int64_t NextFrameTick(const FramePacing& pacing, int64_t now);

// A frame of the clock is about to be drawn from cells: true when it is a
// new picture (new cells, not only new colours, or one drawn before the
// terminal could report) that the clock waits on.
bool PacingNewPicture(FramePacing& pacing, const Cell (&cells)[ScreenRows][ScreenColumns]);

// A report is to be asked for after a frame's n bytes: a frame of the clock
// (frame), drawn whole, with something in it or a picture to confirm.
bool PacingAsksReport(const FramePacing& pacing, bool frame, bool complete, size_t n);

// n bytes went out (with a report asked for at now, when asked).
void PacingWritten(FramePacing& pacing, size_t n, bool asked, int64_t now);
