#include "backends/telnet/telnet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>

#include "backends/clock/clock.h"
#include "backends/posix/posixio.h"

// The session: the opening offers go out, the client's answers are awaited
// for at most NegotiationMilliseconds (keys typed meanwhile are kept), then
// the character set is chosen and the shared core starts with the size the
// client gave (80x25 when it gave none), autowrap off until the end.
// Afterwards every read goes through the protocol filter: answers go back at
// once, data bytes to the key decoder, a new window size to SetSize. Output
// is escaped (255 doubled) in pieces and written whole.

namespace {

constexpr char AutowrapOff[] = "\x1b[?7l";
constexpr char AutowrapOn[] = "\x1b[?7h";

// Output escaped for the client, a piece at a time.
constexpr size_t EscapePiece = 4096;

}  // namespace

TelnetBackend::~TelnetBackend() { Finish(); }

bool TelnetBackend::Start(int in_fd, int out_fd, const TelnetOptions& options, char* message, size_t message_size) {
  if (started_) return true;
  if (!TakeConnection(in_fd, out_fd, message, message_size)) return false;
  uint8_t early[EarlyKeys];
  Negotiation negotiation = Negotiate(early);
  StartCore(options, negotiation, early);
  QueryCallersTerminal(options, negotiation.milliseconds);
  return true;
}

bool TelnetBackend::TakeConnection(int in_fd, int out_fd, char* message, size_t message_size) {
  for (int fd : {in_fd, out_fd}) {
    if (fcntl(fd, F_GETFD) < 0) {
      std::snprintf(message, message_size, "no connection on descriptor %d: %s", fd, std::strerror(errno));
      return false;
    }
  }
  if (!SignalNotesStart()) {
    std::snprintf(message, message_size, "cannot make a pipe: %s", std::strerror(errno));
    return false;
  }
  in_ = in_fd;
  out_ = out_fd;
  started_ = true;
  core_running_ = false;
  probed_ = false;
  TelnetReset(telnet_);
  return true;
}

TelnetBackend::Negotiation TelnetBackend::Negotiate(uint8_t (&early)[EarlyKeys]) {
  // The opening offers, and the answers to them.
  ResetCore(VtOptions{});  // no output is lost yet
  uint8_t opening[TelnetOpeningBytes];
  WriteRaw(opening, static_cast<size_t>(TelnetOpening(telnet_, opening)));
  Negotiation n;
  n.ended = OutputLost();
  int64_t opened = MonotonicNow();
  int64_t until = opened + int64_t{NegotiationMilliseconds} * 1000000;
  while (!n.ended && !TelnetSettled(telnet_) && SigBreak == 0 && MonotonicNow() < until) {
    uint8_t bytes[ReadChunk];
    uint8_t data[ReadChunk];
    long got = WaitAndRead(in_, true, until, bytes, sizeof bytes);
    if (got == ReadEnded || got == ReadBroken) n.ended = true;
    if (got <= 0) continue;
    size_t d = Filter(bytes, static_cast<size_t>(got), data);
    size_t keep = d < EarlyKeys - n.early ? d : EarlyKeys - n.early;
    std::memcpy(early + n.early, data, keep);
    n.early += keep;
    n.ended = OutputLost();
  }
  n.milliseconds = (MonotonicNow() - opened) / 1000000;
  return n;
}

void TelnetBackend::StartCore(const TelnetOptions& options, const Negotiation& negotiation, const uint8_t* early) {
  // The character set as the terminal type says; the terminal's answer to
  // the probe in the capability query decides, unless one was asked for.
  VtOptions vt;
  switch (options.charset) {
    case TelnetCharset::Cp437: vt.cp437 = true; break;
    case TelnetCharset::Utf8: vt.cp437 = false; break;
    case TelnetCharset::FromTerminalType: vt.cp437 = TerminalTypeIsCp437(telnet_.terminal_type); break;
  }
  bool lost = OutputLost();
  ResetCore(vt);
  if (options.charset != TelnetCharset::FromTerminalType) FixCharset();
  if (lost) NoteOutputLost();
  SetEscDelay(options.esc_delay_ms);
  core_running_ = true;
  TakeClientSize();
  SetLimits(int64_t{options.idle_seconds} * 1000, int64_t{options.session_seconds} * 1000);
  if (negotiation.ended) NoteInputEnded();
  // BBS terminals wrap as soon as column 80 is written, so the bottom-right
  // cell would scroll the screen: autowrap off for the session (the renderer
  // never relies on it).
  WriteOutput(AutowrapOff, sizeof AutowrapOff - 1);
  TakeInput(early, negotiation.early);
}

void TelnetBackend::QueryCallersTerminal(const TelnetOptions& options, int64_t negotiation_ms) {
  // The caller's terminal, through the client, answers the capability
  // query: that chooses the colour method (the palette where it can be set).
  if (!OutputLost() && !InputEnded()) {
    int64_t wait = negotiation_ms * NetworkQueryRoundTrips;
    if (!TelnetSettled(telnet_) || wait > NegotiationMilliseconds) wait = NegotiationMilliseconds;
    if (wait < NetworkQueryWaitMilliseconds) wait = NetworkQueryWaitMilliseconds;
    QueryTerminal(options.color, HintsFromTerminalType(telnet_.terminal_type), static_cast<int>(wait));
  }
}

void TelnetBackend::Finish(bool abnormal) {
  if (!started_) return;
  DrainWakePipe();
  GiveBackScreen(abnormal, std::string_view(AutowrapOn, sizeof AutowrapOn - 1));
  SignalNotesStop();
  started_ = false;
  core_running_ = false;
}

bool TelnetBackend::BreakPending() {
  if (SigBreak != 0) NoteSignal(SigBreak);  // the cause known before the next wait's turn
  return VtBackend::BreakPending();
}

size_t TelnetBackend::Filter(const uint8_t* bytes, size_t length, uint8_t* data) {
  uint8_t answers[ReadChunk * TelnetMaxReply];
  size_t answered = 0;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t reply[TelnetMaxReply];
    int reply_length = 0;
    int d = TelnetTakeByte(telnet_, bytes[i], reply, &reply_length);
    if (answered + static_cast<size_t>(reply_length) <= sizeof answers) {
      std::memcpy(answers + answered, reply, static_cast<size_t>(reply_length));
      answered += static_cast<size_t>(reply_length);
    }
    if (d >= 0) data[n++] = static_cast<uint8_t>(d);
  }
  WriteRaw(answers, answered);
  if (core_running_ && telnet_.size_new) TakeClientSize();
  return n;
}

void TelnetBackend::TakeClientSize() {
  telnet_.size_new = false;
  SetSize(telnet_.columns > 0 ? telnet_.columns : DefaultColumns, telnet_.rows > 0 ? telnet_.rows : DefaultRows);
}

void TelnetBackend::HandleEvents() {
  if (SigBreak) NoteSignal(SigBreak);
}

void TelnetBackend::WaitForInput(int64_t deadline) {
  uint8_t bytes[ReadChunk];
  bool stopped_sending = false;
  long n = WaitAndRead(in_, CanTakeInput(), deadline, bytes, sizeof bytes, &stopped_sending);
  if (n == ReadBroken) {
    NoteHungUp();
    return;
  }
  if (n > 0) {
    uint8_t data[ReadChunk];
    size_t d = Filter(bytes, static_cast<size_t>(n), data);
    if (d > 0) TakeInput(data, d);
  }
  if (n == ReadEnded || stopped_sending) CallerStoppedSending();
  if (n == ReadEnded) NoteInputEnded();
}

void TelnetBackend::CallerStoppedSending() {
  if (probed_) return;
  probed_ = true;
  static constexpr uint8_t nop[] = {Telnet::Iac, Telnet::Nop};
  WriteRaw(nop, sizeof nop);
}

void TelnetBackend::WriteRaw(const uint8_t* bytes, size_t length) {
  if (length > 0 && !OutputLost() && !WriteAll(out_, reinterpret_cast<const char*>(bytes), length, WriteStallLimit())) {
    NoteOutputLost();
  }
}

void TelnetBackend::WriteOutput(const char* bytes, size_t length) {
  while (length > 0 && !OutputLost()) {
    size_t piece = length < EscapePiece ? length : EscapePiece;
    char escaped[2 * EscapePiece + 1];
    size_t n = TelnetEscapeOutput(telnet_, bytes, piece, escaped);
    if (!WriteAll(out_, escaped, n, WriteStallLimit())) NoteOutputLost();
    bytes += piece;
    length -= piece;
  }
}

// On a socket the queue is SIOCOUTQ (the same request as TIOCOUTQ): bytes
// the caller's side has not yet acknowledged.
bool TelnetBackend::OutputBackedUp() { return OutputQueued(out_); }

bool TelnetBackend::InputPending() { return InputWaiting(in_); }
