#!/usr/bin/env bash
# Builds Vantrel's .deb, installs it with apt into a fresh Debian 12 system
# made by debootstrap, and starts it there: `vantrel --version` and
# `vantrel --dump` (which must load nothing of the window system), then the
# window on Qt's offscreen platform, which must still be running after a few
# seconds.
# Needs root (debootstrap, chroot) and the network to Debian's mirror.
# Usage: scripts/check-deb.sh [root folder]
#   VANTREL_DEB_BUILD_DIR  build folder of the package (default: build-deb)
#   VANTREL_DEB_MIRROR     Debian mirror (default: http://deb.debian.org/debian)
# The root folder is made once (default: <build folder>/debian12-root) and
# copied for each check, so the package always meets a system that has never
# seen it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="${VANTREL_DEB_BUILD_DIR:-$top/build-deb}"
mirror="${VANTREL_DEB_MIRROR:-http://deb.debian.org/debian}"
base="${1:-$dir/debian12-root}"
jobs="${VANTREL_JOBS:-$(nproc)}"

if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb.sh needs root (debootstrap and chroot)." >&2
  exit 1
fi
"$top/scripts/install-deps.sh"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF -DVANTREL_BUILD_GALLERY=OFF >/dev/null
cmake --build "$dir" --parallel "$jobs"
rm -f "$dir"/vantrel_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/vantrel_*.deb)
echo "Package: $deb"
dpkg-deb --field "$deb" Depends

if [ ! -x "$base/usr/bin/apt-get" ]; then
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror"
fi

root="$dir/debian12-check"
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  umount "$root/dev" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
cleanup
cp -a "$base" "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" >/dev/null
echo "Installed with apt: $(in_root dpkg-query -W -f='${Package} ${Version}' vantrel)"

# A user's session: a home of its own and a runtime folder, no display.
in_root useradd --create-home --shell /bin/bash vantrel-check
user_env=(HOME=/home/vantrel-check XDG_RUNTIME_DIR=/tmp/run-vantrel-check LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)
in_root install -d -m 700 -o vantrel-check /tmp/run-vantrel-check
as_user() { chroot --userspec=vantrel-check:vantrel-check "$root" /usr/bin/env -i PATH=/usr/bin:/bin "${user_env[@]}" "$@"; }

echo "--- vantrel --version"
as_user vantrel --version

echo "--- vantrel --dump"
as_user vantrel --dump
# The snapshot runs without the window system: the loader maps none of it.
window_libs=$(as_user env LD_DEBUG=files vantrel --dump 2>&1 >/dev/null \
  | grep -oE 'file=[^ ]*(libQt6(Gui|Widgets|WebEngine[A-Za-z]*)|libvantrel-window)[^ ]*' || true)
if [ -n "$window_libs" ]; then
  echo "vantrel --dump loaded the window system:" >&2
  echo "$window_libs" >&2
  exit 1
fi
echo "(no window library loaded)"

echo "--- vantrel (window, offscreen, 8 s)"
status=0
as_user timeout 8 vantrel >"$root/tmp/window.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  echo "vantrel ended after less than 8 s with status $status:" >&2
  cat "$root/tmp/window.log" >&2
  exit 1
fi
echo "still running after 8 s (stopped by the check)"
echo "The package installs with apt on a fresh Debian 12 and starts."
