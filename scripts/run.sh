#!/usr/bin/env bash
# Installs what is missing, builds and starts the program PDFFolivo. Without a display
# (DISPLAY and WAYLAND_DISPLAY unset) it starts the program under xvfb-run instead, writes a
# screenshot of the started window to build/screens/run.png and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
program=build/app/PDFFolivo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): starting PDFFolivo under xvfb-run;"
echo "the started window goes to build/screens/run.png."
mkdir -p build/screens
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -u
  "$1" & pid=$!
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^PDF Folivo$" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  status=0
  if [ -n "$window" ]; then
    sleep 1
    import -window "$window" build/screens/run.png
    echo "Screenshot: build/screens/run.png"
  else
    echo "PDFFolivo showed no window." >&2
    status=1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit "$status"
' run "$program"
