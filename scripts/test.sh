#!/usr/bin/env bash
# Installs what is missing, checks that includes follow the layers, builds everything and runs
# every test: the normal build (engine, shell and desktop program), then the engine tests again under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DFOLIVO_SANITIZE=ON -DFOLIVO_BUILD_BENCH=OFF -DFOLIVO_BUILD_APP=OFF
(cd build-asan && ctest --output-on-failure -j "$(nproc)")

# ThreadSanitizer of gcc 12 fails to start ("unexpected memory mapping") on kernels with high
# address-space randomisation; the tests run with randomisation off where that can be asked.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
bash scripts/build.sh build-tsan -DFOLIVO_SANITIZE_THREAD=ON -DFOLIVO_BUILD_BENCH=OFF -DFOLIVO_BUILD_APP=OFF -DFOLIVO_BUILD_FUZZ=OFF
tsan_run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_run=(setarch "$(uname -m)" -R)
fi
(cd build-tsan && "${tsan_run[@]}" ctest --output-on-failure -j "$(nproc)")

if [ -f fuzz/CMakeLists.txt ]; then
  bash scripts/fuzz.sh smoke
fi
echo "All tests passed."
