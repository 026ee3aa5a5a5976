#pragma once
// The console over a telnet connection: a caller's BBS terminal (or any
// telnet client) at the other end of a connected socket. The same screens,
// fades and keys as on a local terminal (the shared VtBackend core), with
// the telnet protocol between (backends/telnet/telnetproto.h): the client is
// asked for its window size and terminal type, and the type chooses the
// character set. Ends like Ctrl-Break when the caller hangs up, the
// connection breaks, or the caller types nothing for the idle time.
#include <cstddef>
#include <cstdint>

#include "backends/telnet/telnetproto.h"
#include "backends/vt/vtbackend.h"

// Over a network a key's sequence can be split across packets: a lone ESC
// waits longer than on a local terminal (ESCDELAY still overrides it).
constexpr int NetworkEscDelayMilliseconds = 150;
// How long the start waits at most for the client's answers to the
// negotiation (a client that speaks no telnet answers nothing).
constexpr int NegotiationMilliseconds = 1000;
// How long the start waits at least for the caller's terminal to answer the
// capability query (a round trip over the network, and the client's own
// time; a client with no terminal behind it answers nothing), and how many
// times the negotiation's round trip (a slow line, a far caller) where that
// is longer, up to the negotiation's own bound.
constexpr int NetworkQueryWaitMilliseconds = 300;
constexpr int NetworkQueryRoundTrips = 3;
// The size when the client does not say.
constexpr int DefaultColumns = 80, DefaultRows = 25;

enum class TelnetCharset { FromTerminalType, Cp437, Utf8 };

struct TelnetOptions {
  TelnetCharset charset = TelnetCharset::FromTerminalType;
  ColorChoice color = ColorChoice::Auto;  // --color
  int idle_seconds = 300;    // 0: no limit
  int session_seconds = 0;   // the session's length at most; 0: no limit
  int esc_delay_ms = NetworkEscDelayMilliseconds;
};

class TelnetBackend : public VtBackend {
 public:
  TelnetBackend() = default;
  ~TelnetBackend() override;
  TelnetBackend(const TelnetBackend&) = delete;
  TelnetBackend& operator=(const TelnetBackend&) = delete;

  // Takes the connection on in_fd and out_fd (one socket, or its two
  // halves): installs the signal notes, negotiates, and chooses the
  // character set. Draws nothing yet. False with a one-line reason in
  // message when it cannot start.
  bool Start(int in_fd, int out_fd, const TelnetOptions& options, char* message, size_t message_size);

  // Shows the screen as it stands, resets the attributes, shows the cursor
  // and gives the terminal its own palette back (after an abnormal end with
  // the cursor on a line below the screen), waits for the terminal's last
  // report so that no answer reaches the board as typing, and gives back
  // the signal handlers. The connection stays open: closing it is the
  // caller's. Safe to call more than once.
  void Finish(bool abnormal = false);

  bool BreakPending() override;

  // What the client said it is ("" when it did not), and the character set
  // chosen.
  const char* TerminalType() const { return telnet_.terminal_type; }
  bool Cp437() const { return Options().cp437; }

 protected:
  void HandleEvents() override;
  void WaitForInput(int64_t deadline) override;
  void WriteOutput(const char* bytes, size_t length) override;
  bool OutputBackedUp() override;
  bool InputPending() override;

 private:
  // The keys typed before the session starts, as many as are kept (in a
  // buffer of Start's own).
  static constexpr size_t EarlyKeys = 4096;
  // What the negotiation left: how many keys were typed meanwhile, whether
  // the caller sends no more, and how long it took.
  struct Negotiation {
    size_t early = 0;
    bool ended = false;
    int64_t milliseconds = 0;
  };
  // The steps of Start: the descriptors checked and the signal notes
  // installed; the opening offers and the client's answers, awaited for at
  // most NegotiationMilliseconds; the shared core started with the
  // character set, the client's size, the limits and the early keys; the
  // capability query, waited for a few of the negotiation's round trips.
  bool TakeConnection(int in_fd, int out_fd, char* message, size_t message_size);
  Negotiation Negotiate(uint8_t (&early)[EarlyKeys]);
  void StartCore(const TelnetOptions& options, const Negotiation& negotiation, const uint8_t* early);
  void QueryCallersTerminal(const TelnetOptions& options, int64_t negotiation_ms);
  // Runs what the client sent through the protocol: answers go back at
  // once, data bytes into data (returns their number), a new size to
  // SetSize when the core is running.
  size_t Filter(const uint8_t* bytes, size_t length, uint8_t* data);
  // The size the client last gave to the core (80x25 where it gave none).
  void TakeClientSize();
  void WriteRaw(const uint8_t* bytes, size_t length);
  // The caller sends no more: keys it sent are still taken. One NOP goes
  // out, so that a caller who is gone altogether answers with a reset (and
  // the session ends at once) while one who only half-closed sees nothing.
  void CallerStoppedSending();

  bool started_ = false;
  bool core_running_ = false;
  bool probed_ = false;  // a NOP went out after the caller stopped sending
  int in_ = -1;
  int out_ = -1;
  TelnetState telnet_{};
};
