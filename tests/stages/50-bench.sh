#!/usr/bin/env bash
# Benchmark stage: builds durgapp and the micro-benchmarks in build-bench
# (-DDURGAPP_BENCH=ON), runs every micro-benchmark once briefly, then the
# side-by-side table of durgapp and dialog in its short mode, the telnet
# session beside the local one (bench/telnet.py), the fades over slow links
# (bench/link.py) and the CPU of floods (bench/flood.py).
#
# The budgets are not enforced here: a CI machine is too noisy for timings.
# The stage fails only if the benchmark itself breaks (a program does not
# start or end, what is typed does not show, the fades are not found).
# The ANSI art in ../shared/ansi-corpus (or DURGAPP_ANSI_CORPUS) is read in place.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$top"

build=build-bench
jobs=${DURGAPP_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDURGAPP_BENCH=ON -DDURGAPP_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target durgapp durgapp_bench

art="${DURGAPP_ANSI_CORPUS:-$top/../shared/ansi-corpus}"
corpus=()
if [ -d "$art" ]; then
  corpus=("$art")
else
  echo "50-bench: no ANSI art at $art: the interpreter is measured on the intro logo only"
fi
"$build/bench/durgapp_bench" --benchmark_min_time=0.01 "${corpus[@]}"

python3 bench/compare.py --quick --durgapp "$build/durgapp"

# Over telnet: the same session through Debian's telnet on 127.0.0.1 beside
# the local one, and a few callers at once (their RSS and CPU).
python3 bench/telnet.py --quick --callers 10 --durgapp "$build/durgapp"

# The fades over slow links, each colour method (bare pty and 57,600 bit/s).
python3 bench/link.py --quick --durgapp "$build/durgapp"

# The CPU a flood of input that cannot change the form costs (a paste into a
# full field, an OSC that never ends), locally and over telnet, 1 MB each.
python3 bench/flood.py --quick --durgapp "$build/durgapp"
