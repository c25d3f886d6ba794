#!/usr/bin/env bash
# Builds heron, its platform layer, the adapter program and their tests with
# ThreadSanitizer and runs those tests: any data race fails the run.
# Usage: scripts/tsan-heron.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIX_TSAN=ON >/dev/null
cmake --build "$build" -j2 --target tst_heron tst_heron_adapter
cd "$build"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/.ci/tsan.supp"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -R '^tst_heron'
