#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/app/PDFFolivo ]; then
  exec build/app/PDFFolivo "$@"
fi
echo
echo "The desktop program is not built yet. What there is to run:"
[ -x build/tools/folivo-db ] && echo "  build/tools/folivo-db --help     the database shell"
echo "  (cd build && ctest)               the engine tests"
ls build/bench/*_bench 2>/dev/null | sed 's/^/  /; s/$/    a benchmark/'
