#include "backends/vt/framepacing.h"

#include <cstring>

void PacingReset(FramePacing& p, int64_t now) {
  int64_t asked_at = p.report_asked_at;
  p = FramePacing{};
  p.report_asked_at = asked_at;
  p.clock_base = now;
}

void PacingFromAnswers(FramePacing& p, bool status_report) {
  p.report_pacing = status_report;
  p.report_paused = false;
  p.reports_outstanding = 0;
}

void PacingTakeStatusReport(FramePacing& p) {
  if (p.reports_outstanding > 0) {
    --p.reports_outstanding;
  } else if (p.report_paused) {
    p.report_paused = false;  // it answers again, only slowly: pace by it again
    p.report_pacing = true;
  }
}

int64_t ReportPatience(const FramePacing& p, size_t query_bytes, int64_t query_round_trip) {
  // The query's round trip carried its few bytes; a frame of many times
  // more takes as many times longer on a slow line.
  int64_t least = int64_t{ReportPatienceMilliseconds} * 1000000;
  int64_t times =
      query_bytes > 0 && p.report_bytes > query_bytes ? static_cast<int64_t>(p.report_bytes / query_bytes) : 1;
  int64_t trips = query_round_trip * ReportPatienceRoundTrips * times;
  return trips > least ? trips : least;
}

bool PacingFrameTaken(FramePacing& p, int64_t now, bool backed_up, int64_t patience) {
  if (backed_up) {
    // Not even sent whole yet: the wait for its report starts once it is.
    p.report_asked_at = now;
    return false;
  }
  // A write that blocked says the terminal is slow even before it reports.
  if (now < p.busy_until) return false;
  if (!p.report_pacing || p.reports_outstanding == 0) return true;
  if (now - p.report_asked_at <= patience) return false;
  // No answer in time: go by the clock until the terminal answers again.
  p.reports_outstanding = 0;
  p.report_pacing = false;
  p.report_paused = true;
  return true;
}

int64_t PacingCheckDeadline(const FramePacing& p, int64_t now, int64_t deadline, bool backed_up) {
  int64_t at = deadline;
  if (p.busy_until > now && p.busy_until < at) at = p.busy_until;
  int64_t frame = now + 1000000000 / FramesPerSecond;
  if (backed_up && frame < at) at = frame;
  return at;
}

int64_t NextFrameTick(const FramePacing& p, int64_t now) {
  int64_t frame = (now - p.clock_base) * FramesPerSecond / 1000000000 + 1;
  return p.clock_base + frame * 1000000000 / FramesPerSecond;
}

bool PacingNewPicture(FramePacing& p, const Cell (&cells)[ScreenRows][ScreenColumns]) {
  bool drawing = std::memcmp(p.last_cells, cells, sizeof p.last_cells) != 0;
  std::memcpy(p.last_cells, cells, sizeof p.last_cells);
  // A new picture drawn before the terminal's answers came (a slow
  // line): once they have come, the next frame waits until it is shown.
  if (drawing && !p.report_pacing) p.picture_unconfirmed = true;
  return drawing || (p.picture_unconfirmed && p.report_pacing);
}

bool PacingAsksReport(const FramePacing& p, bool frame, bool complete, size_t n) {
  return complete && frame && p.report_pacing && (n > 0 || p.picture_unconfirmed);
}

void PacingWritten(FramePacing& p, size_t n, bool asked, int64_t now) {
  if (!asked) {
    p.unreported_bytes += n;
    return;
  }
  ++p.reports_outstanding;
  p.report_asked_at = now;
  p.report_bytes = p.unreported_bytes + n;
  p.unreported_bytes = 0;
}
