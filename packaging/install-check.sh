#!/bin/bash
# Installs the Debian package for real, runs what it installed, removes it.
# Needs root or sudo and changes the machine while it runs.
#
#   install-check.sh BUILD_DIR
set -euo pipefail

build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/..")
shopt -s nullglob
debs=("$build"/flightleak_*_amd64.deb)
[[ ${#debs[@]} == 1 ]] || { echo "expected one package in $build, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
sudo=()
[[ $EUID == 0 ]] || sudo=(sudo)

"${sudo[@]}" apt-get install -y "$deb"
remove() { "${sudo[@]}" apt-get remove -y flightleak; }
trap remove EXIT

work=$(mktemp -d)
cd "$work"
# Only what the package installed, from the system's paths.
export PATH=/usr/bin:/bin
unset PYTHONPATH LD_LIBRARY_PATH
[[ $(command -v flightleak) == /usr/bin/flightleak ]]
flightleak --version
LC_ALL=C flightleak
cmp result.txt "$source/tests/data/report_default.txt"
[[ -f /usr/share/man/man1/flightleak.1.gz ]]
/usr/bin/python3 -c '
import flightleak
assert flightleak.__file__.startswith("/usr/lib/python3/dist-packages/"), flightleak.__file__
print(flightleak.run())'
if [[ -e /usr/bin/flightleak-gui ]]; then
  [[ -f /usr/share/applications/flightleak.desktop ]]
  status=0
  QT_QPA_PLATFORM=offscreen timeout 3 flightleak-gui > /dev/null 2>&1 || status=$?
  [[ $status == 124 ]]
fi

trap - EXIT
remove
[[ ! -e /usr/bin/flightleak ]]
! /usr/bin/python3 -c 'import flightleak' 2> /dev/null
rm -rf "$work"
echo "package installed, run and removed"
