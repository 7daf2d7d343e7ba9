#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang into build-fuzz/ and runs them.
#   scripts/fuzz.sh smoke                  every target for about 20 seconds; fails on any finding
#   scripts/fuzz.sh long TARGET SECONDS    one target for longer, by hand
# Seeds come from fuzz/corpus/<target>/ and a dictionary from fuzz/<target>.dict when present;
# inputs found on the way go to build-fuzz/corpus/<target>/, crashes to build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 smoke | long TARGET SECONDS" >&2
  exit 2
}

targets() {
  for source in fuzz/*_fuzz.cpp; do
    [ -e "$source" ] && basename "$source" .cpp
  done
}

build() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOLIVO_BUILD_FUZZ=ON -DFOLIVO_BUILD_TESTS=OFF -DFOLIVO_BUILD_BENCH=OFF \
    -DFOLIVO_BUILD_TOOLS=OFF -DFOLIVO_BUILD_APP=OFF >/dev/null
  cmake --build build-fuzz -j "$(nproc)" --target "$@"
}

run() {
  local target=$1 seconds=$2
  local corpus=build-fuzz/corpus/$target seeds=fuzz/corpus/$target dict=fuzz/$target.dict
  mkdir -p "$corpus" build-fuzz/artifacts
  local args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
              -artifact_prefix="build-fuzz/artifacts/$target-")
  [ -f "$dict" ] && args+=(-dict="$dict")
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "== $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/fuzz/$target" "${args[@]}" "${dirs[@]}"
}

case "${1:-}" in
  smoke)
    mapfile -t all < <(targets)
    [ ${#all[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
    build "${all[@]}"
    for target in "${all[@]}"; do run "$target" 20; done
    echo "Fuzz smoke run passed."
    ;;
  long)
    [ $# -eq 3 ] || usage
    build "$2"
    run "$2" "$3"
    ;;
  *)
    usage
    ;;
esac
