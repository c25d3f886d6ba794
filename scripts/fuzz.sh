#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan, UBSan) and runs each of them.
#
#   scripts/fuzz.sh [SECONDS]        a campaign by hand: every harness runs for
#                                    SECONDS (default 600) and what it finds new
#                                    is merged into fuzz/corpus/<harness>/
#   scripts/fuzz.sh --ci [SECONDS]   CI: every harness for SECONDS (default 30)
#                                    on a copy of its corpus; nothing is merged
#   scripts/fuzz.sh --only NAME ...  the same, for the named harnesses only
#   scripts/fuzz.sh --runs N ...     each harness stops after N executions at the
#                                    latest (a campaign: --runs 10000000 3600)
#
# A finding stops the script with exit status 1 and leaves the input as
# build-fuzz/findings/<harness>/crash-*; its bytes are printed in hex.
# Reproduce it with: build-fuzz/fuzz-bin/<harness> <file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVALIX_FUZZ_BUILD:-$root/build-fuzz}

ci=0
seconds=
only=()
runs=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --ci) ci=1 ;;
        --only) shift; only+=("$1") ;;
        --runs) shift; runs=("-runs=$1") ;;
        *) seconds=$1 ;;
    esac
    shift
done
[[ -n "$seconds" ]] || seconds=$([[ $ci -eq 1 ]] && echo 30 || echo 600)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DORVALIX_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzz_all

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# The file parsers write their input to a scratch file per run: memory, not disk.
[[ -w /dev/shm ]] && export TMPDIR=/dev/shm

harnesses=("${only[@]}")
if [[ ${#harnesses[@]} -eq 0 ]]; then
    for f in "$root"/fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi

failed=0
for name in "${harnesses[@]}"; do
    corpus=$root/fuzz/corpus/$name
    findings=$build/findings/$name
    work=$build/work/$name
    rm -rf "$work" && mkdir -p "$work" "$findings" "$corpus"
    echo "fuzz: $name for ${seconds}s"
    set +e
    (cd "$findings" && "$build/fuzz-bin/$name" -max_total_time="$seconds" "${runs[@]}" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$corpus" \
        >"$build/$name.log" 2>&1)
    status=$?
    set -e
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|cov: ' "$build/$name.log" | tail -n 3 || true
    if [[ $status -ne 0 ]]; then
        failed=1
        echo "fuzz: $name FAILED (exit $status); its log ends:"
        tail -n 40 "$build/$name.log"
        for crash in "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*; do
            [[ -f "$crash" ]] || continue
            echo "fuzz: reproducer $crash ($(stat -c %s "$crash") bytes):"
            od -A d -t x1 "$crash" | head -n 64
        done
        continue
    fi
    if [[ $ci -eq 0 ]]; then
        # New coverage into the corpus, kept small: only inputs that add some.
        merged=$build/merged/$name
        rm -rf "$merged" && mkdir -p "$merged"
        "$build/fuzz-bin/$name" -merge=1 -max_len=4096 "$merged" "$corpus" "$work" >/dev/null 2>&1
        rm -f "$corpus"/* && cp "$merged"/* "$corpus"/ 2>/dev/null || true
        echo "fuzz: $name corpus now $(ls "$corpus" | wc -l) inputs"
    fi
done
exit $failed
