#pragma once
// What every backend that shows the screen on a VT-style terminal over a
// byte stream shares, whatever the stream is (a terminal device, a socket):
// the key queue fed by the key decoder with its Escape delay and the deadline
// of a sequence cut off, the 70 Hz frame clock and frame skipping, the size
// notice, and what the terminal shows as far as the renderer has told it.
// It does no I/O of its own: a backend adds its I/O by filling in the five
// operations at the end, and feeds what it reads to TakeInput and the
// terminal's size to SetSize.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "backends/vt/capabilities.h"
#include "backends/vt/framepacing.h"
#include "backends/vt/keydecode.h"
#include "backends/vt/keyinput.h"
#include "backends/vt/sizenotice.h"
#include "backends/vt/termquery.h"
#include "backends/vt/vtrender.h"
#include "console/console.h"

// At start the backend asks the terminal what it can do (see QueryTerminal)
// and waits for the answer this long at most: a terminal that answers
// nothing (an old emulator, a pipe between) costs no more than this. One
// that answers does so within a few milliseconds on a local terminal and
// within a round trip over a network.
constexpr int QueryWaitMilliseconds = 100;

// While the query has not yet left for the terminal (a slow line), its wait
// starts later, by this much at most: the answers cannot come before it
// arrives.
constexpr int QueryLineMilliseconds = 2000;

// After an abnormal end: the start of the line below the screen's last row
// (on a terminal of 25 rows, a new line at the bottom), so that what comes
// next (a shell's prompt) does not land inside the form.
constexpr char AbnormalEndSequence[] = "\x1b[25;1H\r\n";

// How long the end waits for the terminal's last status report.
constexpr int SettleMilliseconds = 500;

// Why the backend ended a session (broke off the run), as far as it knows;
// None when it did not (a normal end, a runtime error, Escape).
enum class SessionEnd : uint8_t {
  None,
  Interrupted,  // Ctrl-C, or a telnet client's interrupt (IP)
  HungUp,       // the terminal or the caller went away, or stopped taking output
  Idle,         // no key for the idle time
  TimeUp,       // the session's time ran out
  Stopped,      // a signal: the service or the system is stopping the program
};

class VtBackend : public ConsoleBackend {
 public:
  int NextKeyCode() override;
  bool BreakPending() override;
  void DiscardKeys() override;
  void Present() override;
  void WaitFrame() override;
  void StandardOutput(std::string_view text) override;
  std::string_view EndNotice() override;

  // For tests: whether the terminal is too small and shows the size notice,
  // how many frames were not drawn because the output was backed up, and
  // the Escape delay in force.
  bool TooSmall() const { return size_.too_small; }
  uint32_t FramesSkipped() const { return pacing_.frames_skipped; }
  int EscDelay() const { return static_cast<int>(input_.esc_delay_ns / 1000000); }
  const VtOptions& Options() const { return options_; }
  const TerminalAnswers& Answers() const { return query_.answers; }
  // Why the session was broken off (the first cause noted), or None.
  SessionEnd EndCause() const { return end_cause_; }

  // Limits on the session, from now, in milliseconds: it ends (Idle) when
  // nothing has come from the terminal for idle_ms, and (TimeUp) once
  // session_ms have passed; 0 for no limit.
  void SetLimits(int64_t idle_ms, int64_t session_ms);

  // What gives the terminal back as it was: attributes reset, the cursor
  // shown and, after the palette method, the terminal's own palette.
  std::string_view RestoreSequence() const { return std::string_view(restore_, restore_length_); }

 protected:
  // Bytes one read takes at most.
  static constexpr int ReadChunk = 256;

  // Acts on what happened outside the byte stream (signals): called at
  // every turn of the waits. May call NoteBreak, SetSize, Redraw.
  virtual void HandleEvents() = 0;
  // Blocks until input arrives (handed to TakeInput), an event happens, or
  // the deadline passes (-1: none). Reads only while CanTakeInput().
  virtual void WaitForInput(int64_t deadline) = 0;
  // Writes all of it, or calls NoteOutputLost.
  virtual void WriteOutput(const char* bytes, size_t length) = 0;
  // The terminal has not yet taken what went before.
  virtual bool OutputBackedUp() = 0;
  // Bytes wait to be read (in the kernel, or in a buffer of the backend's
  // own): then no deadline of the key decoder may decide, since what it
  // waits for may be among them.
  virtual bool InputPending() = 0;

  // The restore sequence changed (a colour method chosen after a late
  // answer): a backend that keeps a copy takes it anew.
  virtual void RestoreChanged() {}
  // Sets everything back for a new session with these options.
  void ResetCore(const VtOptions& options);
  // Asks the terminal what it can do, in one write: XTVERSION, an OSC 4
  // query of one palette entry, DECRQM for synchronized output, DSR, and DA1
  // last, which every terminal answers. Waits for the DA1 answer up to
  // QueryWaitMilliseconds from when the query has left (a slow line takes a
  // while to carry it), taking keys meanwhile, then sets the colour
  // method (the choice, or on Auto the best for the answers), the
  // terminal's family, synchronized output and the pacing by status
  // reports. Replies that come later are still taken as replies, never as
  // keys, and answers that come after the wait (up to DA1) set all that
  // anew for the frames that follow. A backend over a network waits longer
  // (wait_ms), for the round trip.
  void QueryTerminal(ColorChoice choice, const TerminalHints& hints, int wait_ms = QueryWaitMilliseconds);
  // At the end, before the terminal's modes go back: asks for a status
  // report and waits for it (up to the given time) where the terminal gives
  // them, so that no answer still on its way reaches the shell as typing.
  void SettleReplies(int milliseconds);
  // The character set is the one asked for (--charset): the probe's answer
  // does not change it.
  void FixCharset() { charset_fixed_ = true; }
  // How long a lone ESC waits for what may follow it, on this backend
  // (EscDelayMilliseconds unless set); ESCDELAY overrides it.
  void SetEscDelay(int milliseconds);
  // Decodes what one read brought.
  void TakeInput(const uint8_t* bytes, size_t length);
  // The queue has room for all that one read can decode.
  bool CanTakeInput() const;
  // One turn of a wait: reads what comes up to the deadline (-1: none) or
  // an input deadline, whichever is first, and acts on the input deadlines.
  void WaitTurn(int64_t deadline);
  // At the end: the last screen with the cursor where the virtual one is,
  // then the restore sequence and more (a backend's own), after an abnormal
  // end the cursor below the screen, and the last report awaited.
  void GiveBackScreen(bool abnormal, std::string_view more = {});
  // The deadline a wait must not sleep past (the Escape delay, or an
  // unfinished sequence's), given the caller's (-1: none); and acting on it
  // once it passed. Neither decides while the queue is too full to read
  // or bytes wait unread (InputPending): a wait then reads them first.
  int64_t InputDeadline(int64_t deadline) const;
  void CheckInputDeadline();
  // The terminal's size; 0 x 0 when it does not say (taken as large enough).
  // Any resize may have moved or cleared what the terminal showed.
  void SetSize(int columns, int rows);
  // The terminal may have lost what it showed (continued after a stop).
  void Redraw();
  // The run is broken off, for this cause (the first one noted counts).
  void NoteEnd(SessionEnd cause);
  // A signal noted by the handlers (its number) ends the run.
  void NoteSignal(int signal);
  // The other end sends no more (a half-close): what it sent is still
  // taken, and the run ends when it needs a key that cannot come.
  void NoteInputEnded();
  // The terminal or the connection is gone: the run ends at once.
  void NoteHungUp();
  void NoteOutputLost();
  // How long a write may take nothing before the terminal counts as gone:
  // the idle time, or a minute where there is none.
  int64_t WriteStallLimit() const;
  bool OutputLost() const { return output_lost_; }
  bool InputEnded() const { return input_ended_; }
  // Shows the screen as it stands.
  void Render(bool cursor_visible);
  int Columns() const { return size_.columns; }
  int Rows() const { return size_.rows; }

 private:
  void TakeCodes(const int16_t* codes, int n);
  // The earliest limit of the session still to come (-1: none), and acting
  // on the limits once passed.
  int64_t LimitDeadline() const;
  void CheckLimits();
  void TakeReply(const TerminalReply& reply);
  // Sets the colour method, synchronized output and the pacing from the
  // query's answers.
  void ApplyAnswers();
  void SetOptions(const VtOptions& options);
  // When FrameTaken may turn true with nothing read: a write's busy time
  // running out, or output draining (nothing wakes the wait for either).
  int64_t FrameCheckDeadline(int64_t deadline);
  int64_t ReportPatience() const;
  // Renders; frame: a frame of the clock, after which the terminal is asked
  // to report once it has taken it.
  void RenderScreen(bool cursor_visible, bool frame);
  // The terminal has taken the last frame (by its report, or by the clock
  // where it does not report) and nothing is backed up.
  bool FrameTaken();

  bool break_ = false;
  bool output_lost_ = false;
  bool input_ended_ = false;
  bool charset_fixed_ = false;
  bool redraw_ = false;
  bool last_cursor_visible_ = true;
  TerminalSize size_;

  KeyInput input_;

  SessionEnd end_cause_ = SessionEnd::None;
  char end_notice_[80] = {};
  int64_t idle_ns_ = 0;
  int64_t last_input_ = 0;
  int64_t session_end_ = -1;

  FramePacing pacing_;
  TerminalQuery query_;

  char restore_[48] = {};
  size_t restore_length_ = 0;

  VtOptions options_;
  VtState shown_;
  // The screen as the last render, a complete one, left the terminal
  // showing it (rendered_current_), and whether its cursor was shown: a
  // render of the same again would send nothing, so it is not made (a key
  // that changes nothing, such as one typed into a full field, costs no
  // scan of the screen).
  VirtualScreen rendered_{};
  // One frame, built whole and written with one write; its pages are only
  // touched as far as frames reach.
  std::unique_ptr<char[]> frame_{new char[VtFrameBytes]};
  bool rendered_current_ = false;
  bool rendered_cursor_visible_ = false;
};
