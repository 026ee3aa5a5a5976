#!/usr/bin/env bash
# Installs durgapp with cmake --install, packs it with cpack -G DEB, unpacks
# the package into a scratch root and checks what lands there: the program,
# the man page (renders without a warning), the package's metadata
# (dependencies computed by dpkg-shlibdeps), the units, the user and the
# spool its postinst makes there (owners, modes, the age at which old
# sessions go), the web page and its unit (the unit's own command serves
# the page from the root) and lintian's verdict (no errors).
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$top"
jobs=${DURGAPP_JOBS:-$(nproc 2>/dev/null || echo 2)}
build="$top/build-package"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "40-package: $*" >&2; exit 1; }

# The web page's xterm.js, from web/package-lock.json.
(cd web && npm ci --no-audit --no-fund --loglevel=error) || fail "npm ci in web/ failed"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target durgapp durgapp-docs >/dev/null

# The man page source: clean for both formatters, and for man itself.
mandoc -Tlint -W warning docs/durgapp.1 || fail "mandoc -Tlint reports docs/durgapp.1"
out="$(groff -ww -z -man docs/durgapp.1 2>&1)"
[ -z "$out" ] || fail "groff -ww warns about docs/durgapp.1: $out"

# cmake --install into a prefix of its own.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/durgapp share/man/man1/durgapp.1.gz share/doc/durgapp/copyright share/doc/durgapp/changelog.gz \
         share/durgapp/web/index.html share/durgapp/web/vendor/xterm.js lib/systemd/system/durgapp-web.service; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$scratch/prefix/bin/durgapp" ] || fail "the installed durgapp is not executable"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
debs=("$scratch"/deb/durgapp_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single durgapp_*.deb"
deb="${debs[0]}"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

field() { dpkg-deb -f "$deb" "$1"; }
version="$(sed -n 's/^project(durgapp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ "$(field Package)" = durgapp ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
[ "$(field Section)" = misc ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends="$(field Depends)"
[[ "$depends" == *"libc6 ("* ]] || fail "Depends '$depends' was not computed from the binary (no libc6)"
# Every library the program is linked with is covered by a package in Depends.
while read -r lib path; do
  pkg=""
  for p in "$path" "/usr$path" "${path#/usr}"; do
    pkg="$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1)" && [ -n "$pkg" ] && break
  done
  [ -n "$pkg" ] || fail "no Debian package holds $path ($lib)"
  [[ ", $depends" == *", $pkg "* || ", $depends" == *", $pkg" || ", $depends" == *", $pkg,"* ]] \
    || fail "Depends '$depends' lacks $pkg (for $lib)"
done < <(ldd "$build/durgapp" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
[ "$(field Description | sed -n 2p)" != "" ] || fail "the package has no long description"
changelog_version="$(sed -n '1s/^durgapp (\([^)]*\)).*/\1/p' packaging/changelog)"
[ "$changelog_version" = "$version" ] || fail "packaging/changelog's last entry is $changelog_version, the project is $version"

# Unpacked into a scratch root, as dpkg would install it.
root="$scratch/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin/durgapp"
[ -x "$bin" ] || fail "the package has no executable usr/bin/durgapp"
file -b "$bin" | grep -q 'ELF.*executable' || file -b "$bin" | grep -q 'ELF.*pie' || fail "usr/bin/durgapp is not an ELF program: $(file -b "$bin")"
file -b "$bin" | grep -q 'not stripped' && fail "usr/bin/durgapp is not stripped"
ldd "$bin" | grep -q 'not found' && fail "usr/bin/durgapp needs a library that is not there: $(ldd "$bin")"
# Debian's practice: the C++ runtime is the system's shared one, not a copy.
ldd "$bin" | grep -q 'libstdc++\.so' || fail "usr/bin/durgapp does not link the shared C++ runtime: $(ldd "$bin")"
[[ "$depends" == *"libstdc++6"* ]] || fail "Depends '$depends' lacks libstdc++6"
"$bin" --version | head -n 1 | grep -qx "durgapp $version" || fail "usr/bin/durgapp --version does not say durgapp $version"
grep -q '^License: Expat' "$root/usr/share/doc/durgapp/copyright" || fail "the copyright file names no licence"
# Without a terminal it refuses with a message and a failure status.
set +e
msg="$("$bin" </dev/null 2>&1 >/dev/null)"; status=$?
set -e
[ "$status" != 0 ] && [ -n "$msg" ] || fail "usr/bin/durgapp without a terminal: status $status, message '$msg'"

man="$root/usr/share/man/man1/durgapp.1.gz"
[ -f "$man" ] || fail "the package has no usr/share/man/man1/durgapp.1.gz"
cmp -s <(zcat "$man") docs/durgapp.1 || fail "the packaged man page is not docs/durgapp.1"
for locale in C C.UTF-8; do
  out="$(LANG=$locale LC_ALL=$locale MANWIDTH=80 man -l "$man" 2>&1 >/dev/null)"
  [ -z "$out" ] || fail "man -l warns ($locale): $out"
done
text="$(LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man" 2>/dev/null)"
for section in NAME SYNOPSIS DESCRIPTION KEYS FILES 'EXIT STATUS' ENVIRONMENT EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "the man page has no $section section"
done
for f in copyright changelog.gz examples/durgapp.xinetd; do
  [ -f "$root/usr/share/doc/durgapp/$f" ] || fail "the package has no usr/share/doc/durgapp/$f"
done
# The telnet units: installed, not enabled (no maintainer scripts enable them),
# and sound as systemd reads them.
for f in systemd/system/durgapp.socket systemd/system/durgapp@.service systemd/system/durgapp-web.service \
  sysusers.d/durgapp.conf tmpfiles.d/durgapp.conf; do
  [ -f "$root/usr/lib/$f" ] || fail "the package has no usr/lib/$f"
done
dpkg-deb -e "$deb" "$scratch/control"
! grep -qs 'systemctl\|deb-systemd' "$scratch/control"/post* || fail "the package enables its units"
if command -v systemd-analyze >/dev/null; then
  out="$(cd "$root/usr/lib/systemd/system" && systemd-analyze verify --man=no durgapp.socket durgapp-web.service 2>&1 | grep -v 'is not executable' || true)"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi

# The web page: the page's files, xterm.js as npm installed it, the font a
# relative link to the one of fonts-pc, and both in Depends.
web="$root/usr/share/durgapp/web"
for f in index.html durgapp.js durgapp.css vendor/xterm.js vendor/xterm.css vendor/addon-webgl.js; do
  [ -f "$web/$f" ] && [ ! -L "$web/$f" ] || fail "the package has no file usr/share/durgapp/web/$f"
done
for f in index.html durgapp.js durgapp.css vendor/xterm.js vendor/xterm.css vendor/addon-webgl.js; do
  cmp -s "$web/$f" "web/$f" || fail "usr/share/durgapp/web/$f is not web/$f"
done
font=/usr/share/fonts/pc/Px_IBM_VGA8.ttf
link="$(readlink "$web/fonts/Px_IBM_VGA8.ttf")" || fail "usr/share/durgapp/web/fonts/Px_IBM_VGA8.ttf is no link"
[[ "$link" != /* ]] || fail "the font link is absolute: $link"
[ "$(realpath -m "/usr/share/durgapp/web/fonts/$link")" = "$font" ] || fail "the font link points at $link, not $font"
[ "$(dpkg -S "$font" 2>/dev/null | cut -d: -f1)" = fonts-pc ] || fail "$font is not fonts-pc's"
for p in websockify fonts-pc; do
  [[ ", $depends," == *", $p,"* ]] || fail "Depends '$depends' lacks $p"
done
# The web unit's addresses: the bridge's target is the telnet socket's port.
unit="$root/usr/lib/systemd/system/durgapp-web.service"
setting() { sed -n "s/^Environment=$1=//p" "$unit"; }
listen="$(setting DURGAPP_WEB_LISTEN)"; target="$(setting DURGAPP_WEB_TELNET)"
telnet_port="$(sed -n 's/^ListenStream=\([0-9]*\)$/\1/p' "$root/usr/lib/systemd/system/durgapp.socket")"
[ "$listen" = 127.0.0.1:8023 ] || fail "the web unit listens on '$listen'"
[ "$target" = "127.0.0.1:$telnet_port" ] || fail "the web unit bridges to '$target', the telnet socket listens on $telnet_port"
# Its command line, with the page in the root and a free port, serves the
# page and everything the page names (the font as fonts-pc installs it).
mkdir -p "$root/usr/share/fonts/pc" && ln -s "$font" "$root/usr/share/fonts/pc/Px_IBM_VGA8.ttf"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
exec_start="${exec_start//\/usr\/share\/durgapp\/web/$web}"
exec_start="${exec_start//\$\{DURGAPP_WEB_LISTEN\}/127.0.0.1:$port}"
exec_start="${exec_start//\$\{DURGAPP_WEB_TELNET\}/$target}"
[[ "$exec_start" != *'$'* ]] || fail "the web unit's ExecStart uses more than its two settings: $exec_start"
# shellcheck disable=SC2086 # the unit's words
setsid $exec_start >"$scratch/websockify.log" 2>&1 &
bridge=$!
trap 'kill -- -"$bridge" 2>/dev/null || true; rm -rf "$scratch"' EXIT
python3 - "$port" <<'PY' || { cat "$scratch/websockify.log"; fail "the web unit's command does not serve the page"; }
import re, sys, time, urllib.request
base = f"http://127.0.0.1:{sys.argv[1]}/"
def get(path):
    for _ in range(100):  # until websockify listens, 10 s at most
        try:
            with urllib.request.urlopen(base + path, timeout=5) as r:
                return r.read()
        except ConnectionError:
            time.sleep(0.1)
        except urllib.error.URLError as e:
            if not isinstance(e.reason, ConnectionError): raise
            time.sleep(0.1)
    raise SystemExit(f"no answer for /{path}")
page = get("").decode()
named = re.findall(r'(?:src|href)="([^":]+)"', page)
css = get("durgapp.css").decode()
named += re.findall(r'url\("([^"]+)"\)', css)
for path in named:
    if len(get(path)) == 0: raise SystemExit(f"/{path} is empty")
print("the web unit's command serves /, " + ", ".join(named))
PY
kill -- -"$bridge" 2>/dev/null || true

# The spool the unit and the xinetd example write into is the one the
# package makes, and both run as its user with a umask that keeps others out.
service="$root/usr/lib/systemd/system/durgapp@.service"
xinetd="$root/usr/share/doc/durgapp/examples/durgapp.xinetd"
tmpfiles="$root/usr/lib/tmpfiles.d/durgapp.conf"
spool="$(awk '$1 == "d" && $3 ~ /^2/ { print $2 }' "$tmpfiles")"
[ "$spool" = /var/lib/durgapp/spool ] || fail "tmpfiles.d makes no set-group-ID spool (found '$spool')"
grep -qx "ExecStart=/usr/bin/durgapp --telnet --dir $spool" "$service" || fail "durgapp@.service does not write into $spool"
grep -qx "ReadWritePaths=-$spool" "$service" || fail "durgapp@.service may not write $spool"
grep -Eq "^[[:space:]]*server_args[[:space:]]*= --telnet --dir $spool\$" "$xinetd" || fail "the xinetd example does not write into $spool"
grep -qx 'User=durgapp' "$service" && grep -qx 'Group=durgapp' "$service" && grep -qx 'UMask=0007' "$service" \
  || fail "durgapp@.service does not run as durgapp with UMask=0007"
for a in 'user = durgapp' 'group = durgapp' 'umask = 007' 'per_source = [0-9]+' 'cps = [0-9]+ [0-9]+'; do
  grep -Eq "^[[:space:]]*${a// = /[[:space:]]*=[[:space:]]*}\$" "$xinetd" || fail "the xinetd example lacks '$a'"
done
grep -Eq '^MaxConnectionsPerSource=[0-9]+$' "$root/usr/lib/systemd/system/durgapp.socket" || fail "durgapp.socket sets no MaxConnectionsPerSource="

# The postinst, run as dpkg would into the scratch root, makes the user, its
# group and the spool: the group reads every application, others nothing.
if command -v systemd-sysusers >/dev/null && command -v systemd-tmpfiles >/dev/null; then
  mkdir -p "$root/etc"
  DPKG_ROOT="$root" sh "$scratch/control/postinst" configure >/dev/null 2>&1 || fail "the postinst failed"
  uid="$(awk -F: '$1 == "durgapp" { print $3 }' "$root/etc/passwd")"
  gid="$(awk -F: '$1 == "durgapp" { print $3 }' "$root/etc/group")"
  [ -n "$uid" ] && [ -n "$gid" ] || fail "the postinst made no user and group durgapp"
  awk -F: '$1 == "durgapp" { exit !($7 ~ /nologin$/) }' "$root/etc/passwd" || fail "the user durgapp can log in"
  [ "$(stat -c '%a %u %g' "$root/var/lib/durgapp")" = "750 $uid $gid" ] || fail "/var/lib/durgapp is $(stat -c '%a %u %g' "$root/var/lib/durgapp")"
  [ "$(stat -c '%a %u %g' "$root$spool")" = "2770 $uid $gid" ] || fail "$spool is $(stat -c '%a %u %g' "$root$spool")"
  # Run again (an upgrade): nothing changes, nothing fails.
  DPKG_ROOT="$root" sh "$scratch/control/postinst" configure >/dev/null 2>&1 || fail "the postinst failed a second time"
  [ "$(grep -c '^durgapp:' "$root/etc/passwd")" = 1 ] || fail "a second postinst made a second user"
  # Old sessions go by their last write; a recent one, or an old one read
  # today, stays.
  mkdir -p "$root$spool/old" "$root$spool/recent" "$root$spool/read"
  for d in old recent read; do echo x > "$root$spool/$d/durgcour.app"; done
  touch -d '100 days ago' "$root$spool/old/durgcour.app" "$root$spool/old" "$root$spool/read/durgcour.app" "$root$spool/read"
  touch -a "$root$spool/read/durgcour.app"
  touch -d '100 days ago' -m "$root$spool/read"
  systemd-tmpfiles --root="$root" --clean durgapp.conf 2>/dev/null || fail "systemd-tmpfiles --clean failed"
  [ ! -e "$root$spool/old" ] || fail "a session last written 100 days ago was kept"
  [ ! -e "$root$spool/read" ] || fail "a session read today but last written 100 days ago was kept"
  [ -e "$root$spool/recent/durgcour.app" ] || fail "a recent session was removed"
fi

# Lintian: warnings are shown, errors fail.
if ! lintian --fail-on error --tag-display-limit 0 "$deb" 2> >(grep -v 'running with root privileges' >&2); then
  fail "lintian reports errors for $(basename "$deb")"
fi
echo "40-package: the package installs durgapp, its man page and the web page"
