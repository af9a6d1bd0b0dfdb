#!/usr/bin/env bash
# The layers of the program, bottom up, and the folders each may include
# from. A folder includes only from itself and from folders listed for it;
# this check fails on any other include of a program folder, naming the file,
# the line and the edge.
# Usage: check-layers.sh [SOURCE_ROOT]
#        check-layers.sh --self-test   (the check fails on planted includes)
set -euo pipefail
if [ "${1:-}" = "--self-test" ]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/solver" "$tree/report" "$tree/cli"
  echo '#include "solver/Grid.h"' >"$tree/report/Down.h"
  echo '#include "report/NumberText.h"' >"$tree/cli/Down.cpp"
  bash "$0" "$tree" >/dev/null || { echo "self-test: a clean tree was refused" >&2; exit 1; }
  for planted in 'solver/Up.h:#include "cli/Arguments.h"' 'report/Side.cpp:#include "trust/Warnings.h"' \
                 'report/Spaced.h:  #  include "run/RunCommand.h"'; do
    file=${planted%%:*}
    printf '%s\n' "${planted#*:}" >"$tree/$file"
    if bash "$0" "$tree" 2>/dev/null; then
      echo "self-test: the planted include in $file was not refused" >&2
      exit 1
    fi
    rm "$tree/$file"
  done
  echo "layers self-test: planted upward and sideways includes are refused"
  exit 0
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

declare -A allowed=(
  [solver]=""
  [base]="solver"
  [report]="solver base"
  [trust]="solver base"
  [materials]="solver base"
  [run]="solver base report trust materials"
  [study]="solver base report trust materials run"
  [screw]="solver base report trust materials run study"
  [figures]="solver base report trust materials run study screw"
  [cli]="solver base report trust materials run study screw figures"
  [window]="solver base report trust materials run study screw figures"
  [python]="solver base report trust materials run study screw figures"
)
folders="solver base report trust materials run study screw figures cli window python"

status=0
for folder in $folders; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1/' <<<"${rest#*:}")
    [ "$target" = "$folder" ] && continue
    case " $folders " in *" $target "*) ;; *) continue ;; esac
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *)
        echo "${file#"$root"/}:$line: $folder/ may not include from $target/" >&2
        status=1
        ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$root/$folder" \
             --include='*.h' --include='*.cpp' || true)
done
if [ "$status" -eq 0 ]; then
  echo "layers: every include points down"
fi
exit "$status"
