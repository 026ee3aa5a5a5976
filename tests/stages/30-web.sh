#!/usr/bin/env bash
# The web page in a real browser: builds durgapp in build-web, installs the
# page's xterm.js (web/) and the tests' puppeteer-core (tests/web/) with
# npm ci from their package-lock.json files, and runs tests/web/*.test.mjs
# with node's test runner: the page's telnet side in node, then the page in
# Debian's headless chromium, served by websockify in front of durgapp
# --telnet behind systemd-socket-activate, on free ports of 127.0.0.1.
# DURGAPP_CHROMIUM names another browser than the chromium on PATH.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$top"
jobs=${DURGAPP_JOBS:-$(nproc 2>/dev/null || echo 2)}
fail() { echo "30-web: $*" >&2; exit 1; }

for tool in node npm websockify systemd-socket-activate openssl; do
  command -v "$tool" >/dev/null || fail "$tool not found (Debian: see .ci/packages; node and npm come with the machine)"
done
[ -n "${DURGAPP_CHROMIUM:-}" ] || command -v chromium >/dev/null || fail "chromium not found (Debian: chromium)"
[ -f /usr/share/fonts/pc/Px_IBM_VGA8.ttf ] || fail "the VGA font is not installed (Debian: fonts-pc)"

build=build-web
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDURGAPP_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target durgapp >/dev/null

for dir in web tests/web; do
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) || fail "npm ci in $dir failed"
done

DURGAPP_BINARY="$top/$build/durgapp" node --test tests/web/telnet.test.mjs tests/web/page.test.mjs
