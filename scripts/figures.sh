#!/usr/bin/env bash
# Makes the pictures of the README's figures section from the default run:
# the figures as `flightleak --plots` draws them, a wear study (leakage flow
# against clearance at two screw speeds) drawn by `flightleak plot` from the
# study's CSV, and the results window showing the default report.
#   scripts/figures.sh build/bin docs/figures
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BIN_FOLDER OUTPUT_FOLDER" >&2
  exit 2
fi
bin=$(realpath "$1")
output=$(realpath -m "$2")
mkdir -p "$output"

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
cd "$workdir"

# The figures of the default run; one of each kind goes into the README.
"$bin/flightleak" --plots figures >/dev/null
for name in pressure temperature_along_land case1_temperature_field case2_temperature_field \
            case1_temperature_profiles case1_velocity_profiles case1_shear_rate_profiles; do
  cp "figures/$name.png" "$output/$name.png"
done

# A wear study: clearance from new to worn, at two screw speeds.
"$bin/flightleak" study --quiet --clearance 0.005 0.0075 0.01 0.015 0.02 0.03 0.04 \
  --screw-speed 40 80 --csv study.csv
"$bin/flightleak" plot study.csv --plots study >/dev/null
cp study/study.png "$output/study.png"

# The results window on the default report, with the temperature field shown.
"$bin/flightleak" -o result.txt >/dev/null
FLIGHTLEAK_SCREENSHOT="$output/results-window.png" FLIGHTLEAK_SCREENSHOT_TAB=5 \
  QT_QPA_PLATFORM=offscreen timeout 60 "$bin/flightleak-gui" --view result.txt 2>/dev/null
if [ ! -s "$output/results-window.png" ]; then
  echo "$0: no picture of the results window was written" >&2
  exit 1
fi
echo "wrote $(ls "$output" | wc -l) pictures to $output"
