#!/usr/bin/env bash
# Set-up, build, then every test: the whole CTest suite, then the unit and
# end-to-end tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# Tests that draw need a display: a virtual one when there is none.
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

# Every tracked C/C++ source as .clang-format says (generated output is
# under the build folders, which are not tracked).
FORMAT="$(command -v clang-format-14 || command -v clang-format)"
cd "$ROOT"
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 "$FORMAT" --dry-run -Werror
echo "format check: clean"

# Runs keep their data folders (saves, settings, identities) here, never in
# the user's own.
export XDG_DATA_HOME="$BUILD_DIR/test-home"
rm -rf "$XDG_DATA_HOME" && mkdir -p "$XDG_DATA_HOME"

JOBS="$(nproc)"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --timeout 600 --output-on-failure

# The windowed audio runs check real-time behaviour (the queue never runs
# dry, the HD audio's queue keeps up), which the sanitizers' slowdown makes
# meaningless; they run above.
SAN_DIR="$ROOT/build-asan"
cmake -S "$ROOT" -B "$SAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNDS_SANITIZE=ON >/dev/null
cmake --build "$SAN_DIR" -j "$JOBS"
export XDG_DATA_HOME="$SAN_DIR/test-home"
rm -rf "$XDG_DATA_HOME" && mkdir -p "$XDG_DATA_HOME"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$SAN_DIR" -j "$JOBS" --timeout 900 --output-on-failure -E '^e2e\.test_(tone_window|customs_hd_window)$'
