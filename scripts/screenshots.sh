#!/usr/bin/env bash
# Writes pictures of the tray popover and the dashboard window, for reviewing
# the look:
#
#   scripts/screenshots.sh [OUT_DIR]        (default: build/screenshots)
#
# It builds Vantrel, makes a throwaway home with live agent sessions,
# plan meters and local development servers (scripts/fixture-home.sh), and
# starts the app under Xvfb with VANTREL_SCREENSHOT_DIR=OUT_DIR. In that mode
# the app waits for its first refresh, opens the dashboard and the popover,
# writes OUT_DIR/dashboard.png (the Overview, with the fixture's conversations
# in the sidebar) and OUT_DIR/popover.png (and popover-scrolled.png when the
# popover scrolls), then agents.png and palette.png, and quits, with exit status 0 when all were
# written. Then vantrel_gallery writes one picture per view registered in
# gallery/scene_*.cpp, each on fixture data of its own (VANTREL_GALLERY_ONLY
# names a comma-separated subset; VANTREL_GALLERY_MOTION_AT the milliseconds
# into a motion at which the scenes of a page switch are pictured).
# VANTREL_BUILD_DIR picks another build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=${VANTREL_BUILD_DIR:-$top/build}

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$build"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-shots.XXXXXX")
trap 'xargs -r kill < "$work/pids" 2>/dev/null || true; rm -rf "$work"' EXIT
"$top/scripts/fixture-home.sh" "$work" 6 5
sleep 1 # let the servers start listening

rm -f "$out/dashboard.png" "$out/popover.png" "$out/popover-scrolled.png" "$out/agents.png" "$out/palette.png"
(
  # shellcheck source=/dev/null
  source "$work/env"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export VANTREL_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb VANTREL_REDUCE_MOTION=1
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$build/src/vantrel"
  # Every page and pane on its own fixture data (gallery/scene_*.cpp).
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    "$build/gallery/vantrel_gallery" --out "$out" ${VANTREL_GALLERY_ONLY:+--only "$VANTREL_GALLERY_ONLY"} \
    ${VANTREL_GALLERY_MOTION_AT:+--motion-at "$VANTREL_GALLERY_MOTION_AT"}
)
ls "$out"/*.png
