#!/usr/bin/env bash
# Set-up, build, then the main job: with a dump path, the runner of that
# game runs it in a window; with no argument, the Velvet Rush stand-in (a
# game of our own laid out as the real one) plays headless on its product
# runner through a scripted song, from power-on through the title, the
# menus and the song to the results, leaving screenshots of the title, the
# song and the results, a WAV of its sound and the grades in <build>/play.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ $# -eq 0 ]; then
  out="$BUILD_DIR/play"
  plan="$BUILD_DIR/standin/ryx_song.plan"
  rm -rf "$out"
  mkdir -p "$out"
  vblanks="$(sed -n 1p "$plan")"
  script="$(sed -n 2p "$plan")"
  read -r title song results _ <<<"$(sed -n 3p "$plan")"
  # the title, a moment of the song with notes coming, the results
  shots="$((title + 50)),$((song + 585)),$((results + 40))"
  # the screenshots need a GL context, so an X display
  source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
  status=0
  "$BUILD_DIR/bin/RYX-standin" "$BUILD_DIR/standin/ryx.nds" --out "$out" --vblanks "$vblanks" \
    --input "$script" --shots "$shots" --wav "$out/song.wav" 2>"$out/play.log" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$out/play.log" >&2
    echo "the stand-in's run failed (exit code $status); its log is $out/play.log" >&2
    exit "$status"
  fi
  i=0
  for name in title song results; do
    i=$((i + 1))
    mv "$out/v$(echo "$shots" | cut -d, -f$i).png" "$out/$name.png"
  done
  python3 "$ROOT/tests/standin/verdict.py" ryx "$out" >"$out/grades.txt"
  echo "play: the Velvet Rush stand-in (build/standin/ryx.nds), $vblanks VBlanks of a scripted song"
  grep -E "^(grade[0-3]|score|max_combo|scenes):" "$out/grades.txt" | sed 's/^/  /'
  echo "  screenshots: $out/title.png $out/song.png $out/results.png"
  echo "  sound:       $out/song.wav"
  echo "  grades:      $out/grades.txt"
  echo "  log:         $out/play.log"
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
