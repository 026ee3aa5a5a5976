#include "backends/vt/termquery.h"

#include <cstring>

namespace {

// First the character-set probe: at the top left, black on black, one two-byte
// UTF-8 character (é), and where the cursor went (CPR); the first frame
// clears it away. The Linux console takes neither strings nor intermediates
// (it would show them).
#define DURG_CHARSET_PROBE "\x1b[H\x1b[0;30;40m\xc3\xa9\x1b[6n\x1b[0m"
constexpr char Queries[] = DURG_CHARSET_PROBE "\x1b[>q\x1b]4;1;?\x1b\\\x1b[?2026$p\x1b[5n\x1b[c";
constexpr char LinuxConsoleQueries[] = DURG_CHARSET_PROBE "\x1b[5n\x1b[c";
#undef DURG_CHARSET_PROBE

}  // namespace

const char* QueryText(const TerminalHints& hints) { return hints.linux_console ? LinuxConsoleQueries : Queries; }

bool IsStatusReport(const TerminalReply& r) {
  return r.kind == ReplyKind::Csi && r.final == 'n' && r.marker == 0 && r.param_count >= 1 && r.params[0] == 0;
}

bool QueryTakeReply(TerminalQuery& q, const TerminalReply& r, int64_t now) {
  if (!q.open) return false;  // an answer after DA1's is no answer to the query
  TerminalAnswers& a = q.answers;
  if (r.kind == ReplyKind::Csi) {
    if (r.final == 'c' && (r.marker == '?' || r.marker == '=')) {
      a.attributes = true;
      a.bbs_terminal = r.marker == '=' && r.param_count >= 2 && r.params[0] == 67 && r.params[1] == 84;
      q.open = false;
      q.round_trip = now - q.sent;
      return true;
    }
    if (r.final == 'R' && r.marker == 0 && r.param_count == 2 && r.params[0] == 1) {
      // The probe's character, written at column 1, left the cursor here.
      a.probe_columns = r.params[1] - 1;
    } else if (r.final == 'y' && r.marker == '?' && r.intermediate == '$' && r.param_count >= 2 &&
               r.params[0] == 2026) {
      a.synchronized = r.params[1] == 1 || r.params[1] == 2;
    }
  } else if (r.kind == ReplyKind::Dcs && r.length >= 2 && r.text[0] == '>' && r.text[1] == '|') {
    size_t n = r.length - 2u < sizeof a.version - 1 ? r.length - 2u : sizeof a.version - 1;
    std::memcpy(a.version, r.text + 2, n);
    a.version[n] = '\0';
  } else if (r.kind == ReplyKind::Osc && r.length >= 2 && r.text[0] == '4' && r.text[1] == ';') {
    a.palette = true;
  }
  return false;
}

VtOptions OptionsForAnswers(const VtOptions& current, const TerminalQuery& q, bool charset_fixed) {
  VtOptions options = current;
  if (!charset_fixed && q.answers.probe_columns != 0) options.cp437 = q.answers.probe_columns != 1;
  switch (q.choice) {
    case ColorChoice::Auto: options.color = PickColorMethod(q.hints, q.answers); break;
    case ColorChoice::Palette: options.color = ColorMethod::Palette; break;
    case ColorChoice::Truecolor: options.color = ColorMethod::Truecolor; break;
    case ColorChoice::Xterm256: options.color = ColorMethod::Xterm256; break;
    case ColorChoice::Ansi16: options.color = ColorMethod::Ansi16; break;
  }
  options.family = PickTerminalFamily(q.hints, q.answers, options.cp437);
  options.linux_palette = q.hints.linux_console;
  options.synchronized = q.answers.synchronized;
  return options;
}
