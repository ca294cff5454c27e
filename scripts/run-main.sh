#!/usr/bin/env bash
# Set-up, build, then the main job: with a dump path, the runner of that
# game runs it in a window; with no argument, the demo cartridge of ours
# runs headless on stagehand-test for 600 VBlanks, leaving two screenshots
# and a WAV of its sound in <build>/demo.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ $# -eq 0 ]; then
  out="$BUILD_DIR/demo"
  mkdir -p "$out"
  # the screenshots need a GL context, so an X display
  source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
  status=0
  "$BUILD_DIR/bin/stagehand-test" "$BUILD_DIR/cart/demo.nds" --out "$out" --no-dump --vblanks 600 \
    --shots 60,600 --wav "$out/demo.wav" 2>"$out/demo.log" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$out/demo.log" >&2
    echo "the demo run failed (exit code $status); its log is $out/demo.log" >&2
    exit "$status"
  fi
  echo "demo: 600 VBlanks of tests/cart/demo"
  echo "  screenshots: $out/v60.png $out/v600.png"
  echo "  sound:       $out/demo.wav"
  echo "  log:         $out/demo.log"
  exit 0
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
