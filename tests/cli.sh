#!/usr/bin/env bash
# The command line, as GNU programs have it: --help and --version on standard
# output with status 0; anything else that is not understood prints the usage
# on standard error, status 1, and starts nothing. Options are written out in
# full (an abbreviation is unknown).
#   tests/cli.sh PATH-TO-DURGAPP
set -u
bin="$1"
failed=0
# args | status | stream that must hold the pattern | pattern | the other stream must be empty
cases=(
  "--help|0|out|^Usage: durgapp \[OPTION\]\.\.\.$"
  "-h|0|out|--version +show the version and exit"
  "-h|0|out|--color=METHOD +how colours and the fades reach the terminal"
  "--version|0|out|^durgapp [0-9]+\.[0-9]+\.[0-9]+$"
  "-V|0|out|^License MIT"
  "--bogus|1|err|^durgapp: unknown option '--bogus'$"
  "-x|1|err|^Usage: durgapp"
  "stray|1|err|^durgapp: unexpected argument 'stray'$"
  "--color=24bit|1|err|^durgapp: unknown colour method '24bit' \(auto, palette, truecolor, 256 or 16\)$"
  "--color=|1|err|^durgapp: unknown colour method ''"
  "--color=palette --bogus|1|err|^durgapp: unknown option '--bogus'$"
  "--color|1|err|^durgapp: option '--color' needs a value$"
  "--color=16 --help|0|out|^Usage: durgapp"
  "-- stray|1|err|^durgapp: unexpected argument 'stray'$"
  "-h|0|out|--max-session SECONDS +end a session that lasts longer"
  "-h|0|out|--list DIR +list the applications in DIR"
  "--col=16|1|err|^durgapp: unknown option '--col=16'$"
  "--telnet=yes|1|err|^durgapp: option '--telnet=yes' takes no value$"
  "--telnet|1|err|^durgapp: --telnet: standard input must be a connected socket \\(descriptor 0 "
  "--json|1|err|^durgapp: --json needs --list$"
  "--list|1|err|^durgapp: option '--list' needs a value$"
  "--list /tmp --telnet|1|err|^durgapp: --list goes with no other option but --json$"
  "--max-session 5|1|err|^durgapp: --idle-timeout, --max-session and --on-complete need --telnet, --door32 or --dir$"
  "--telnet --max-session=-1|1|err|^durgapp: --max-session must be a number of seconds from 0 to 86400, not '-1'$"
  "--telnet --idle-timeout 86401|1|err|^durgapp: --idle-timeout must be a number of seconds from 0 to 86400"
  "--telnet --on-complete=bin/mail|1|err|^durgapp: --on-complete needs an absolute path, not 'bin/mail'$"
  "--dir /tmp --charset=utf8|1|err|^durgapp: --charset needs --telnet or --door32$"
  "--telnet --door32 x|1|err|^durgapp: --telnet and --door32 do not go together$"
  # The options are taken in order: the first of --help, --version and a
  # usage error ends the reading; the combinations are judged afterwards.
  "--help --bogus|0|out|^Usage: durgapp"
  "--bogus --help|1|err|^durgapp: unknown option '--bogus'$"
  "-Vh|0|out|^durgapp [0-9]+\.[0-9]+\.[0-9]+$"
  "-x|1|err|^durgapp: unknown option '-x'$"
  "--he|1|err|^durgapp: unknown option '--he'$"
  "--version=1|1|err|^durgapp: option '--version=1' takes no value$"
  "--color=bad --color=16|1|err|^durgapp: unknown colour method 'bad'"
  "--telnet --charset=latin1|1|err|^durgapp: --charset must be cp437 or utf8, not 'latin1'$"
  "--telnet --idle-timeout 10s|1|err|^durgapp: --idle-timeout must be a number of seconds from 0 to 86400, not '10s'$"
  "--json --telnet|1|err|^durgapp: --json needs --list$"
  "--list /tmp --idle-timeout 5|1|err|^durgapp: --list goes with no other option but --json$"
  "--door32 x --charset=UTF-8 --telnet|1|err|^durgapp: --telnet and --door32 do not go together$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args want stream pattern <<<"$c"
  # Standard input is not a terminal: a run that got past the options would
  # end at once with status 1 and its own message, which the patterns reject.
  # shellcheck disable=SC2086
  "$bin" $args </dev/null >out.txt 2>err.txt
  got=$?
  other=err; [ "$stream" = err ] && other=out
  if [ "$got" != "$want" ]; then
    echo "durgapp $args: status $got, expected $want"; failed=1
  fi
  if ! grep -Eq -- "$pattern" "$stream.txt"; then
    echo "durgapp $args: standard $stream lacks /$pattern/:"; cat "$stream.txt"; failed=1
  fi
  if [ -s "$other.txt" ]; then
    echo "durgapp $args: standard $other should be empty:"; cat "$other.txt"; failed=1
  fi
done
rm -f out.txt err.txt
exit $failed
