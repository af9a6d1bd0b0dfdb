#!/usr/bin/env bash
# Installs the Debian packages that flightleak builds, tests and runs with.
# Does nothing when everything is already there; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev locales
  qt6-base-dev libgl-dev
  xvfb xauth fonts-noto-cjk
  libqcustomplot-dev libqt6printsupport6
  libudunits2-dev libtomlplusplus-dev libeigen3-dev
  pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib python3-pytest
  python3-xarray python3-distributed zsh fish
  parallel help2man dpkg-dev fakeroot file
  jq groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
