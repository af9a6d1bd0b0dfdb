#!/usr/bin/env bash
# Makes the pictures of the documentation (docs/figures/) from the default run:
#   - every figure of the run as `flightleak --plots` draws them;
#   - a wear study (leakage flow against clearance at two screw speeds) drawn
#     by `flightleak plot` from the study's CSV;
#   - the figures of a worn 60 mm screw (`flightleak screw --plots`), as
#     screw_NAME.png;
#   - the main window after a run (scripts/screenshot.sh, on a virtual X
#     display when xvfb-run is there, else on Qt's offscreen platform);
#   - the results window on the JSON of the default run, showing case 2's
#     temperature field with its warning hatched.
#   scripts/figures.sh build/bin docs/figures
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BIN_FOLDER OUTPUT_FOLDER" >&2
  exit 2
fi
bin=$(realpath "$1")
output=$(realpath -m "$2")
scripts=$(dirname "$(realpath "$0")")
mkdir -p "$output"

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
cd "$workdir"
# The same pictures whatever the user's settings: C numbers, no display.
export LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY

# The figures of the default run, and its JSON for the results window.
"$bin/flightleak" --plots figures --json run.json >/dev/null 2>&1 || true
if [ ! -s figures/pressure.png ] || [ ! -s run.json ]; then
  echo "$0: the default run drew no figures" >&2
  exit 1
fi
cp figures/*.png "$output/"

# A wear study: clearance from new to worn, at two screw speeds.
"$bin/flightleak" study --quiet --clearance 0.005 0.0075 0.01 0.015 0.02 0.03 0.04 \
  --screw-speed 40 80 --csv study.csv
"$bin/flightleak" plot study.csv --plots study >/dev/null
cp study/study.png "$output/study.png"

# The worn 60 mm screw of docs/screw.md.
"$bin/flightleak" screw --barrel-diameter 60mm --flight-width 6mm --channel-depth 3mm \
  --zone-length 480mm --screw-speed 80 --pressure-rise 150bar \
  --clearance 0.1mm 0.15mm 0.2mm 0.25mm 0.3mm --max-loss 10% --units si --plots screw >/dev/null
for figure in screw/*.png; do
  cp "$figure" "$output/screw_$(basename "$figure")"
done

# The main window after a run: its folder holds the run's results file.
bash "$scripts/screenshot.sh" "$bin/flightleak-gui" "$output/main-window.png" >/dev/null

# The results window on the run's JSON, on the tab of case 2 and its
# temperature field.
rm -f "$output/results-window.png"
FLIGHTLEAK_SCREENSHOT="$output/results-window.png" FLIGHTLEAK_SCREENSHOT_TAB=3 \
  QT_QPA_PLATFORM=offscreen \
  timeout 60 "$bin/flightleak-gui" --view run.json 2>/dev/null
for picture in main-window.png results-window.png; do
  if [ ! -s "$output/$picture" ]; then
    echo "$0: no $picture was written" >&2
    exit 1
  fi
done
echo "wrote $(ls "$output" | wc -l) pictures to $output"
