#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# engine tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DFOLIVO_SANITIZE=ON -DFOLIVO_BUILD_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$(nproc)")

if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh smoke
fi
echo "All tests passed."
