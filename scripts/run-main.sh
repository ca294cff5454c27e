#!/usr/bin/env bash
# Set-up, build, then the main job: with a dump path, the runner of that
# game runs it in a window; with no argument, the runner's usage.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ $# -eq 0 ]; then
  # no built-in demo cartridge yet: show how the runner is used
  exec "$BUILD_DIR/bin/RYX"
fi

dump="$1"
shift
code="$(dd if="$dump" bs=1 skip=12 count=4 2>/dev/null || true)"
case "$code" in
  VLVE) runner=RYX ;;
  KZMJ) runner=KM1 ;;
  KZ2J) runner=KM2 ;;
  *) echo "$dump: not a cartridge of a supported game (game code '${code}')" >&2; exit 2 ;;
esac
exec "$BUILD_DIR/bin/$runner" "$dump" --window "$@"
