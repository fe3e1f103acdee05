#!/usr/bin/env bash
# Builds the Debian package dist/qordal_<version>_<arch>.deb and checks it with lintian.
# Usage: tools/package.sh [--check [ROOT]]
# --check also installs the package into a copy of a clean Debian 12 root (ROOT, by default
# /var/tmp/bookworm, made with debootstrap; the copy is /var/tmp/bookworm-pkg, made anew each
# time, so ROOT itself is never changed), runs it there as a user of its own against a local
# HTTP server, and removes it again. --check needs root (chroot, mounts).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

check=0
root=/var/tmp/bookworm
if [ "${1:-}" = --check ]; then
  check=1
  root=${2:-$root}
fi

# Debian's hardening flags, all of them (stack protector, fortified functions, relocations
# read-only and bound at start), as dpkg-buildpackage would give them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build=build-package
tools/setup.sh --package "$build" -DQORDAL_BUILD_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
mkdir -p dist
(cd "$build" && cpack -B "$source_dir/$build/cpack")
deb=$(ls "$build"/cpack/qordal_*.deb)
cp "$deb" dist/
deb=dist/$(basename "$deb")
echo "Built $deb"
dpkg-deb --info "$deb"
# Errors fail the build; the warnings left are explained in the README.
lintian --fail-on error "$deb"

[ $check -eq 1 ] || exit 0

[ "$(id -u)" -eq 0 ] || { echo "--check needs root" >&2; exit 1; }
[ -d "$root/etc/apt" ] || { echo "no Debian root at $root" >&2; exit 1; }
copy=/var/tmp/bookworm-pkg
rm -rf --one-file-system "$copy"
# The root's own files only: something else may have mounted /proc, /sys or /dev in it.
mkdir -p "$copy"
tar -C "$root" --one-file-system -cf - . | tar -C "$copy" -xf -
mkdir -p "$copy/proc" "$copy/dev"
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  for m in dev/pts dev proc; do
    mountpoint -q "$copy/$m" && umount "$copy/$m"
  done
  return 0
}
trap cleanup EXIT
mount -t proc proc "$copy/proc"
mount --bind /dev "$copy/dev"
mount --bind /dev/pts "$copy/dev/pts"
cp /etc/resolv.conf "$copy/etc/resolv.conf"
cp "$deb" "$copy/tmp/"
in_root() { chroot "$copy" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
in_root apt-get update -q
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"
in_root useradd -m qordaltest

# The user's first start makes the configuration; a run (against a server on this machine's
# loopback, which the root shares) records into the user's log.
exec {fd}< <(exec python3 "$source_dir/tests/servers/http_server.py")
server=$!
read -r -t 30 ready port <&"$fd"
[ "$ready" = READY ]
as_user() {
  chroot --userspec=qordaltest:qordaltest "$copy" env -i PATH=/usr/bin:/bin \
    HOME=/home/qordaltest "$@"
}
as_user qordal --paths
as_user qordal --list
home=$copy/home/qordaltest
test -f "$home/.config/qordal/qordal.ini"
as_user sh -c "printf '[Bezeq]\nServer=127.0.0.1\nDownload=http://127.0.0.1:$port/size/100000\n' \
  > ~/.config/qordal/qordal.ini"
as_user qordal --run --no-dial --rows bezeq-download
grep -q "size/100000" "$home/.local/state/qordal/qordal.txt"

# Removing the package removes every file it installed and leaves the user's own.
files=$(in_root dpkg -L qordal | while read -r f; do [ -f "$copy$f" ] && echo "$f"; done)
in_root apt-get remove -y -q qordal
for f in $files; do
  [ ! -e "$copy$f" ] || { echo "left after removal: $f" >&2; exit 1; }
done
test -f "$home/.config/qordal/qordal.ini"
test -f "$home/.local/state/qordal/qordal.txt"
echo "Checked $deb in a clean Debian 12: installed, run as a user, removed."
