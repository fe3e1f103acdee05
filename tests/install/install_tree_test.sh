#!/usr/bin/env bash
# Usage: install_tree_test.sh BUILD_DIR SOURCE_DIR
# Installs the build into a temporary prefix, checks every file with the tools a Debian system
# checks them with, then runs the installed program as a user who cannot write its folder:
# the first start makes the per-user configuration, a run records into the per-user log, and
# nothing is written into the prefix.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/qordal share/applications/qordal.desktop share/icons/hicolor/scalable/apps/qordal.svg \
    share/metainfo/com.brennock.qordal.metainfo.xml share/man/man1/qordal.1.gz \
    share/qordal/qordal.ini share/doc/qordal/README.md share/doc/qordal/qordal.ini \
    share/doc/qordal/copyright share/doc/qordal/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ "$(find "$prefix" -type f | wc -l)" -eq 10 ] || fail "unexpected files: $(find "$prefix" -type f)"
if readelf -d "$prefix/bin/qordal" | grep -Eq 'RPATH|RUNPATH'; then
  fail "the installed program has a run path of its own"
fi
cmp -s "$source/examples/qordal.ini" "$prefix/share/qordal/qordal.ini" || fail "packaged example"

desktop-file-validate "$prefix/share/applications/qordal.desktop" || fail "desktop entry"
grep -qx 'Exec=qordal' "$prefix/share/applications/qordal.desktop" || fail "Exec"
grep -qx 'Icon=qordal' "$prefix/share/applications/qordal.desktop" || fail "Icon"
appstreamcli validate --no-net --pedantic \
  "$prefix/share/metainfo/com.brennock.qordal.metainfo.xml" || fail "AppStream metadata"
version=$("$build/qordal" --version | cut -d' ' -f2)
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/com.brennock.qordal.metainfo.xml" \
  || fail "the AppStream release is not $version"
grep -q '<caption>.' "$prefix/share/metainfo/com.brennock.qordal.metainfo.xml" \
  || fail "the screenshot has no caption"

# The manual page: no warnings from man or groff, and every option of --help in it.
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
  "$prefix/share/man/man1/qordal.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man: $man_warnings"
groff_warnings=$(zcat "$prefix/share/man/man1/qordal.1.gz" | groff -man -ww -z 2>&1)
[ -z "$groff_warnings" ] || fail "groff: $groff_warnings"
page=$(zcat "$prefix/share/man/man1/qordal.1.gz" | sed 's/\\-/-/g')
grep -q "^\.TH QORDAL 1 .* \"Qordal $version\"" <<<"$page" || fail "the manual page is not of $version"
for option in $("$build/qordal" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$option" <<<"$page" || fail "the manual page lacks $option"
  grep -qF -- "$option" "$source/README.md" || fail "the README lacks $option"
done

# The installed program, as a user who cannot write its folder: root runs it as nobody, any
# other user takes its own write permission away.
chmod 755 "$work"
home=$work/home
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$prefix"
fi
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "${as_user[@]}" \
    "$prefix/bin/qordal" "$@"
}
listing() { find "$prefix" -printf '%p %s %T@\n' | sort; }
before=$(listing)
paths=$(run --paths)
grep -qxF "configuration	$home/.config/qordal/qordal.ini	per user: the program is installed ($prefix/bin is not writable)" \
  <<<"$paths" || fail "--paths: $paths"
grep -qxF "log	$home/.local/state/qordal/qordal.txt	per user: the program is installed ($prefix/bin is not writable)" \
  <<<"$paths" || fail "--paths: $paths"
[ ! -e "$home/.config" ] || fail "--paths made files"

notice=$(run --list 2>&1 >/dev/null)
[ "$notice" = "qordal: Your configuration file is $home/.config/qordal/qordal.ini, made from the example. Its targets are public test servers: replace them with your own provider's." ] \
  || fail "first start: $notice"
cmp -s "$prefix/share/qordal/qordal.ini" "$home/.config/qordal/qordal.ini" || fail "the copy"
[ "$(stat -c %a "$home/.config/qordal/qordal.ini")" = 600 ] || fail "configuration mode"
notice=$(run --list 2>&1 >/dev/null)
[ -z "$notice" ] || fail "second start: $notice"

# A run against a server of the test's own records into the per-user log.
exec {fd}< <(exec python3 "$source/tests/servers/http_server.py")
server=$!
read -r -t 30 ready port <&"$fd" || fail "the HTTP server did not start"
[ "$ready" = READY ] || fail "the HTTP server: $ready"
printf '[Bezeq]\nServer=127.0.0.1\nDownload=http://127.0.0.1:%s/size/5000\n' "$port" \
  >"$home/.config/qordal/qordal.ini"
csv=$(run --run --no-dial --rows bezeq-download --format csv) || fail "the run: $csv"
grep -q ',bezeq-download,Bezeq,download,ok,' <<<"$csv" || fail "the run: $csv"
state=$home/.local/state/qordal
[ "$(stat -c %a "$state")" = 700 ] || fail "state folder mode"
grep -q "size/5000" "$state/qordal.txt" || fail "the log: $(cat "$state/qordal.txt")"
[ "$(listing)" = "$before" ] || fail "the program wrote into the prefix"
echo "install tree: ok"
