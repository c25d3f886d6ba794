#!/usr/bin/env bash
# Builds heron, its platform layer, the adapter program and their tests with
# ThreadSanitizer and runs those tests: any data race fails the run. The
# program's own CAN service test is left out: its threads meet inside Qt,
# which is not instrumented, so every hand-over there looks like a race.
# Usage: scripts/tsan-heron.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIX_TSAN=ON >/dev/null
cmake --build "$build" -j2 --target tst_heron tst_heron_adapter

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/.ci/tsan.supp"
export QT_QPA_PLATFORM=offscreen ORVALIX_BIN_DIR="$build/bin"
tests="$build/tests-bin"
functions=$("$tests/tst_heron_adapter" -functions | sed 's/()$//' | grep -v '^programSeesFourBatteries$')
# In a process group of their own, so that nothing a failed test started
# outlives it.
status=0
setsid bash -c '"$1/tst_heron" && "$1/tst_heron_adapter" ${@:2}' _ "$tests" $functions &
group=$!
wait $group || status=$?
kill -- -$group 2>/dev/null || true
exit $status
