#!/usr/bin/env bash
# Keeps this machine busy the way a shared one is, until process <pid> ends:
#   scripts/busy-load.sh <pid> <cores> <folder> [<vantrel binary>]
# - <cores> processes spinning on the CPU;
# - large files written (with fsync) and read back from disk, over and over,
#   so that the page cache is pushed out and the disk is never idle;
# - a second Vantrel, with a home of its own, on an X server of its own.
# Run it in a process group of its own (setsid) and end that group: every
# piece also ends by itself once <pid> is gone.
#   VANTREL_BUSY_FILE_MB  size of each file written and read (default 1024)
set -u
watch="$1" cores="$2" folder="$3" binary="${4:-}"
mb="${VANTREL_BUSY_FILE_MB:-1024}"
mkdir -p "$folder"
alive() { kill -0 "$watch" 2>/dev/null; }

for ((i = 0; i < cores; i++)); do
  (
    while alive; do
      for ((n = 0; n < 200000; n++)); do :; done
    done
  ) &
done

# Each round writes one file and reads the other back from disk: its pages are
# dropped from the cache first, so the read is real I/O.
(
  round=0
  while alive; do
    file="$folder/churn-$((round % 2))"
    dd if=/dev/zero of="$file" bs=1M count="$mb" conv=fsync status=none 2>/dev/null
    other="$folder/churn-$(((round + 1) % 2))"
    if [ -f "$other" ]; then
      dd if="$other" iflag=nocache count=0 status=none 2>/dev/null
      dd if="$other" of=/dev/null bs=1M status=none 2>/dev/null
    fi
    round=$((round + 1))
  done
  rm -f "$folder"/churn-*
) &

# Another copy of the app, as another user of this machine would run it: its
# own home, bus and display. It is started again if it ends.
if [ -n "$binary" ] && [ -x "$binary" ] && command -v Xvfb >/dev/null && command -v dbus-run-session >/dev/null; then
  (
    app="$folder/app"
    mkdir -p "$app/home" "$app/data" "$app/config" "$app/cache" "$app/runtime"
    chmod 700 "$app/runtime"
    exec 3>"$app/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$app/xvfb.log" 2>&1 &
    exec 3>&-
    for ((n = 0; n < 600; n++)); do
      [ -s "$app/display" ] && break
      sleep 0.1
    done
    display=$(head -n1 "$app/display")
    if [ -z "$display" ]; then
      echo "busy-load: the second X server did not start; see $app/xvfb.log" >&2
      exit 0
    fi
    echo "busy-load: a second Vantrel runs on display :$display"
    while alive; do
      env -i PATH="$PATH" HOME="$app/home" XDG_DATA_HOME="$app/data" XDG_CONFIG_HOME="$app/config" \
        XDG_CACHE_HOME="$app/cache" XDG_RUNTIME_DIR="$app/runtime" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
        QTWEBENGINE_DISABLE_SANDBOX=1 LANG=C.UTF-8 \
        dbus-run-session -- "$binary" >>"$app/app.log" 2>&1 &
      runner=$!
      while alive && kill -0 "$runner" 2>/dev/null; do sleep 2; done
      kill "$runner" 2>/dev/null
      wait "$runner" 2>/dev/null
      alive && sleep 5
    done
  ) &
fi

while alive; do sleep 2; done
kill 0
