#!/bin/bash
# Checks the Debian package without installing it: builds it with cpack into a
# temporary folder, checks its name, control fields and contents, unpacks it
# with dpkg-deb -x and runs the programs and the Python module from there.
#
#   check-package.sh CPACK BUILD_DIR SOURCE_DIR VERSION GUI(0|1) PYTHON(0|1) FIGURES(0|1)
set -euo pipefail

cpack=$1 build=$2 source=$3 version=$4 gui=$5 python=$6 figures=${7:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/out/flightleak_${version}_amd64.deb"
[[ -f $deb ]] || fail "no $(basename "$deb") in: $(ls "$work/out")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Control fields: dependencies from shlibdeps, and those it cannot see.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $(dpkg-deb -f "$deb" Package) == flightleak ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "architecture"
dpkg-deb -f "$deb" Description | sed -n 2p | grep -q '^ Engineering calculator' \
  || fail "description: $(dpkg-deb -f "$deb" Description)"
[[ $depends == *"libc6 ("* ]] || fail "no shlibdeps dependency on libc6"
[[ $depends == *"libstdc++6 ("* ]] || fail "no shlibdeps dependency on libstdc++6"
[[ $depends == *libudunits2-0* ]] || fail "no shlibdeps dependency on the units library"
if [[ $gui == 1 ]]; then
  [[ $depends == *libqt6widgets6* ]] || fail "no dependency on Qt widgets"
fi
if [[ $python == 1 ]]; then
  [[ $depends == *"python3 (>= 3."* && $depends == *python3-numpy* ]] || fail "no Python dependencies"
fi

# Contents: what must be there, and nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
expect=(/usr/bin/flightleak /usr/share/flightleak/materials/default.toml)
for page in flightleak flightleak-study flightleak-screw flightleak-fit flightleak-plot flightleak-verify; do
  expect+=("/usr/share/man/man1/$page.1.gz")
done
expect+=(/usr/share/bash-completion/completions/flightleak
         /usr/share/zsh/vendor-completions/_flightleak
         /usr/share/fish/vendor_completions.d/flightleak.fish)
if [[ $figures == 1 ]]; then
  expect+=(/usr/lib/flightleak/flightleak_figures_module.so)
fi
if [[ $gui == 1 ]]; then
  expect+=(/usr/bin/flightleak-gui /usr/share/applications/flightleak.desktop
           /usr/share/man/man1/flightleak-gui.1.gz)
  for size in 16 24 32 48 64 128; do
    expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/flightleak.png")
  done
fi
if [[ $python == 1 ]]; then
  expect+=(/usr/lib/python3/dist-packages/flightleak.pyi)
fi
for path in "${expect[@]}"; do
  grep -qx -- "$path" "$work/contents" || fail "$path is not in the package"
done
if [[ $python == 1 ]]; then
  grep -qx '/usr/lib/python3/dist-packages/flightleak\.cpython-3[0-9]*-x86_64-linux-gnu\.so' \
    "$work/contents" || fail "the Python module is not in /usr/lib/python3/dist-packages"
fi
if grep -v -e '^/$' -e '^/usr/' "$work/contents"; then
  fail "files outside /usr"
fi
if grep -e '\.a$' -e '/include/' "$work/contents"; then
  fail "static libraries or headers in the package"
fi

# Unpacked: the programs and the module run from there.
root="$work/root"
dpkg-deb -x "$deb" "$root"
mkdir "$work/run"
cd "$work/run"
[[ $("$root/usr/bin/flightleak" --version) == "flightleak $version" ]] || fail "--version"
LC_ALL=C "$root/usr/bin/flightleak" --method standard > /dev/null ||
  fail "the command line did not complete"
cmp result.txt "$source/tests/data/report_default.txt" || fail "report differs"
LC_ALL=C "$root/usr/bin/flightleak" -o accurate.txt > /dev/null || fail "the default run"
grep -q 'Calculation Method  *=  accurate' accurate.txt || fail "the default run is not the accurate method's"
zcat "$root/usr/share/man/man1/flightleak.1.gz" | grep -q '^\.TH FLIGHTLEAK "1"' || fail "man page"
zcat "$root/usr/share/man/man1/flightleak.1.gz" | grep -q 'back\\-pressure' || fail "man page options"
man_text=$(zcat "$root/usr/share/man/man1/flightleak.1.gz")
for word in '130 interrupted' '143 terminated' 'SHELL COMPLETION'; do
  grep -q -- "$word" <<< "$man_text" || fail "man page lacks '$word'"
done
# Every subcommand listed once, each with a page of its own named.
for sub in study fit verify plot materials; do
  [[ $(grep -c -x -e "$sub" -e "\.B flightleak $sub" <<< "$man_text") == 1 ]] ||
    fail "man page lists '$sub' not once"
done
for sub in study fit verify plot; do
  grep -q -F -- ".BR flightleak\\-$sub (1)" <<< "$man_text" || fail "man page names no page of '$sub'"
done

# The shipped material, found from the installed program by name: the default
# melt gives the default report.
rm -f result.txt
LC_ALL=C "$root/usr/bin/flightleak" --material default --method standard > /dev/null ||
  fail "--material default"
cmp result.txt "$source/tests/data/report_default.txt" || fail "report with --material default"

# Units on the inputs, through the units library and its database: 0.1 mm is
# 0.01 cm to the bit.
LC_ALL=C "$root/usr/bin/flightleak" --clearance 0.01 -o plain.txt > /dev/null \
  || fail "--clearance 0.01"
LC_ALL=C "$root/usr/bin/flightleak" --clearance 0.1mm -o unit.txt > /dev/null \
  || fail "--clearance 0.1mm"
cmp plain.txt unit.txt || fail "--clearance 0.1mm differs from --clearance 0.01"

LC_ALL=C "$root/usr/bin/flightleak" verify > verify.txt || { cat verify.txt >&2; fail "verify"; }

if [[ $figures == 1 ]]; then
  if ldd "$root/usr/lib/flightleak/flightleak_figures_module.so" | grep 'not found'; then
    fail "the figures module has unresolved libraries"
  fi
  QT_QPA_PLATFORM=offscreen LC_ALL=C "$root/usr/bin/flightleak" --plots figures -o plots.txt \
    > /dev/null || fail "--plots"
  pngs=(figures/*.png) pdfs=(figures/*.pdf)
  [[ -s ${pngs[0]} && -s ${pdfs[0]} ]] || fail "--plots drew no PNG and PDF: $(ls figures)"
fi

if [[ $gui == 1 ]]; then
  desktop="$root/usr/share/applications/flightleak.desktop"
  grep -qx 'Exec=flightleak-gui' "$desktop" || fail "desktop entry Exec"
  grep -qx 'Icon=flightleak' "$desktop" || fail "desktop entry Icon"
  if ldd "$root/usr/bin/flightleak-gui" | grep 'not found'; then
    fail "flightleak-gui has unresolved libraries"
  fi
  # The window starts and keeps running until stopped.
  status=0
  QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/flightleak-gui" > /dev/null 2>&1 || status=$?
  [[ $status == 124 ]] || fail "flightleak-gui ended with status $status"
fi

if [[ $python == 1 ]]; then
  PYTHONPATH="$root/usr/lib/python3/dist-packages" \
  FLIGHTLEAK_MATERIALS="$root/usr/share/flightleak/materials" \
  /usr/bin/python3 - "$root" <<'PY' \
    || fail "the Python module from the package"
import pathlib, sys
import flightleak
root = pathlib.Path(sys.argv[1])
assert pathlib.Path(flightleak.__file__).is_relative_to(root), flightleak.__file__
result = flightleak.run(results_file="python.txt", method="standard")
assert result.completed
assert flightleak.run(material="default", clearance="0.1 mm").inputs == flightleak.run().inputs
assert not result.cases[0].warnings
assert "oscillation" in [w.code for w in result.cases[1].warnings]
assert not [w for c in flightleak.run().cases for w in c.warnings]
PY
  cmp python.txt "$source/tests/data/report_default.txt" || fail "the module's report differs"
fi
echo "package checked"
