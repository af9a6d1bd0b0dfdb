#!/usr/bin/env bash
# Takes a picture of the main window after a run: runs `flightleak` (beside
# BINARY) in a folder of its own, starts BINARY there on a virtual X display
# (xvfb-run; Qt's offscreen platform when there is none) and lets it save its
# own window as OUTPUT.png once the window is shown.
#   scripts/screenshot.sh build/bin/flightleak-gui docs/figures/main-window.png
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BINARY OUTPUT.png" >&2
  exit 2
fi
binary=$(realpath "$1")
output=$(realpath -m "$2")
mkdir -p "$(dirname "$output")"
rm -f "$output"

# The window lists the folder it starts in: start it in one of its own, holding
# the results file of a run.
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
mkdir "$workdir/flightleak"
cd "$workdir/flightleak"
if [ -x "$(dirname "$binary")/flightleak" ]; then
  LC_ALL=C "$(dirname "$binary")/flightleak" >/dev/null 2>&1 || true
else
  touch result.txt
fi

if command -v xvfb-run >/dev/null; then
  FLIGHTLEAK_SCREENSHOT="$output" QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$binary"
else
  FLIGHTLEAK_SCREENSHOT="$output" QT_QPA_PLATFORM=offscreen timeout 60 "$binary"
fi

if [ ! -s "$output" ]; then
  echo "$0: no picture was written to $output" >&2
  exit 1
fi
echo "wrote $output"
