#!/usr/bin/env bash
# A newcomer's machine: CMake and a compiler, nothing else. A clean clone of
# the committed tree is configured with every test dependency hidden from
# CMake (GoogleTest, libvterm, tmux, Google Benchmark, Python, valgrind) and
# without -Werror, as a user would build it; configuring must say in one line
# each what it skipped, the program must build, and `durgapp --version` run.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
jobs=${DURGAPP_JOBS:-$(nproc 2>/dev/null || echo 2)}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "10-newcomer: $*" >&2; exit 1; }

git clone -q "$top" "$scratch/src"
# What find_path, find_library and find_program could otherwise find.
hide=(
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
  -DVTERM_INCLUDE_DIR=VTERM_INCLUDE_DIR-NOTFOUND -DVTERM_LIBRARY=VTERM_LIBRARY-NOTFOUND
  -DDURGAPP_TMUX=DURGAPP_TMUX-NOTFOUND -DDURGAPP_VALGRIND=DURGAPP_VALGRIND-NOTFOUND
)
log="$scratch/configure.log"
cmake -S "$scratch/src" -B "$scratch/build" "${hide[@]}" >"$log" 2>&1 || { cat "$log"; fail "configure failed"; }
grep -q 'tests skipped: GoogleTest not found' "$log" || { cat "$log"; fail "configure did not say that it skipped the tests"; }
cmake --build "$scratch/build" -j "$jobs" >"$scratch/build.log" 2>&1 \
  || { tail -n 50 "$scratch/build.log"; fail "the build failed"; }
version="$("$scratch/build/durgapp" --version | head -n 1)"
[[ "$version" =~ ^durgapp\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "durgapp --version said '$version'"

# With GoogleTest there but libvterm and tmux hidden, the rest of the tests
# are configured and build, and the two groups are named as skipped.
log2="$scratch/configure2.log"
cmake -S "$scratch/src" -B "$scratch/build2" \
  -DVTERM_INCLUDE_DIR=VTERM_INCLUDE_DIR-NOTFOUND -DVTERM_LIBRARY=VTERM_LIBRARY-NOTFOUND \
  -DDURGAPP_TMUX=DURGAPP_TMUX-NOTFOUND >"$log2" 2>&1 || { cat "$log2"; fail "configure without libvterm and tmux failed"; }
grep -q 'libvterm not found' "$log2" && grep -q 'tmux not found' "$log2" \
  || { cat "$log2"; fail "configure did not say what it skipped without libvterm and tmux"; }
cmake --build "$scratch/build2" -j "$jobs" --target durgapp_tests >"$scratch/build2.log" 2>&1 \
  || { tail -n 50 "$scratch/build2.log"; fail "the tests without libvterm do not build"; }
echo "10-newcomer: builds with CMake and a compiler alone: $version"
