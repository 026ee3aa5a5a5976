#!/usr/bin/env bash
# Fuzzing stage: builds the libFuzzer targets of fuzz/ with clang (ASan and
# UBSan on), runs every committed corpus input once as a regression case, then
# fuzzes each target for a bounded time. Any crash, sanitizer report, leak or
# hang fails the stage; the input that did it is left in build-fuzz/findings/
# and belongs, once fixed, in fuzz/corpus/<target>/.
#
# DURGAPP_FUZZ_SECONDS sets the time per target (default 30 under CI, else 10).
# The ANSI art in ../shared/ansi-corpus (or DURGAPP_ANSI_CORPUS) seeds the
# two text targets in place.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$top"

if [ -n "${DURGAPP_FUZZ_SECONDS:-}" ]; then
  seconds=$DURGAPP_FUZZ_SECONDS
elif [ -n "${CI:-}" ]; then
  seconds=30
else
  seconds=10
fi

cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ]; then
  echo "20-fuzz: clang++ not found (install clang-14 and libfuzzer-14-dev)" >&2
  exit 1
fi

build=build-fuzz
jobs=${DURGAPP_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DDURGAPP_FUZZ=ON -DDURGAPP_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz

art="${DURGAPP_ANSI_CORPUS:-$top/../shared/ansi-corpus}"
[ -d "$art" ] || art=""

findings="$top/$build/findings"
work="$top/$build/fuzz-work"
mkdir -p "$findings"
rm -rf "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=0
while read -r target; do
  [ -n "$target" ] || continue
  bin="$build/fuzz/$target"
  corpus="fuzz/corpus/$target"
  seeds=("$corpus")
  case "$target" in
    fuzz_ansi|fuzz_colorcode) [ -n "$art" ] && seeds+=("$art") ;;
  esac

  echo "-- $target: committed inputs"
  if ! "$bin" -timeout=10 -artifact_prefix="$findings/$target-" "$corpus"/* >"$work/$target-regress.log" 2>&1; then
    tail -n 40 "$work/$target-regress.log"
    echo "20-fuzz: $target fails on a committed input" >&2
    failed=1
    continue
  fi

  echo "-- $target: fuzzing for $seconds s"
  mkdir -p "$work/$target"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$work/$target" "${seeds[@]}" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "20-fuzz: $target found a fault; the input is in $findings" >&2
    failed=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" | tr '\n' ' '
  echo
done <"$build/fuzz/targets.txt"

exit $failed
