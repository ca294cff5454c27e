#!/usr/bin/env bash
# Set-up, build, then every test: the whole CTest suite, then the unit and
# end-to-end tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# Tests that draw need a display: start a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  fd_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true; rm -f "$fd_file"' EXIT
  for _ in $(seq 50); do [ -s "$fd_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$fd_file")"
fi

JOBS="$(nproc)"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --timeout 600 --output-on-failure

SAN_DIR="$ROOT/build-asan"
cmake -S "$ROOT" -B "$SAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNDS_SANITIZE=ON >/dev/null
cmake --build "$SAN_DIR" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$SAN_DIR" -j "$JOBS" --timeout 900 --output-on-failure
