#!/usr/bin/env bash
# Builds the benchmark programs (Release, in build-bench/ under the repo),
# runs them and prints their `NAME: VALUE UNIT` figures: all of them, or
# only those whose NAME is given.
#   bench/run.sh [NAME...]
# BENCH_JOBS sets the build's parallelism (default: all cores).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
jobs="${BENCH_JOBS:-$(nproc 2>/dev/null || echo 4)}"
me="bench/run.sh"

fail_with_log() {
  echo "$me: $1 failed; the end of $2:" >&2
  tail -n 40 "$2" >&2
  exit 1
}

shopt -s nullglob
sources=("$repo"/bench/*.cpp)
shopt -u nullglob
if [ ${#sources[@]} -eq 0 ]; then
  echo "$me: no benchmark source in $repo/bench" >&2
  exit 1
fi

# Only the programs that mention an asked name need to run; a name that no
# source mentions literally may come from any of them, so then all run.
selected=()
declare -A picked=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    found=0
    for src in "${sources[@]}"; do
      if grep -qF -- "$name" "$src"; then
        found=1
        if [ -z "${picked[$src]-}" ]; then
          picked["$src"]=1
          selected+=("$src")
        fi
      fi
    done
    if [ $found -eq 0 ]; then
      selected=("${sources[@]}")
      break
    fi
  done
else
  selected=("${sources[@]}")
fi

targets=()
for src in "${selected[@]}"; do
  stem="$(basename "$src" .cpp)"
  targets+=("bench_$stem")
done

mkdir -p "$build"
# tests stay on: some figures run the test runner on a test cartridge
config=(-DCMAKE_BUILD_TYPE=Release -DNDS_BENCH=ON -DNDS_TESTS=ON)
if command -v ccache >/dev/null 2>&1; then
  config+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$repo" -B "$build" "${config[@]}" >"$build/configure.log" 2>&1 ||
  fail_with_log "configuring" "$build/configure.log"
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1 ||
  fail_with_log "building" "$build/build.log"

declare -A asked=()
declare -A seen=()
for name in "$@"; do asked["$name"]=1; done

for target in "${targets[@]}"; do
  exe="$build/bench/$target"
  # a program's own messages are kept aside and shown only when it fails
  errlog="$build/$target.stderr"
  if ! out="$("$exe" 2>"$errlog")"; then
    echo "$me: $target failed; its output:" >&2
    printf '%s\n' "$out" >&2
    cat "$errlog" >&2
    exit 1
  fi
  while IFS= read -r line; do
    [[ "$line" =~ ^([A-Za-z0-9_.-]+):\  ]] || continue
    name="${BASH_REMATCH[1]}"
    if [ $# -eq 0 ] || [ -n "${asked[$name]-}" ]; then
      printf '%s\n' "$line"
      seen["$name"]=1
    fi
  done <<<"$out"
done

missing=0
for name in "$@"; do
  if [ -z "${seen[$name]-}" ]; then
    echo "$me: no benchmark printed $name" >&2
    missing=1
  fi
done
exit $missing
