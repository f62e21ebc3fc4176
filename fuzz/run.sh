#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a given time, a few at once.
#
#   fuzz/run.sh BUILDDIR SECONDS [TARGET...]
#
# Each target reads its seeds from fuzz/corpus/<target>/ and the fixed faults
# from fuzz/regressions/<target>/, and writes what it finds into a scratch
# folder (FUZZ_SCRATCH, default BUILDDIR/fuzz-scratch): new inputs into
# <target>/corpus, a failing input as <target>/crash-..., the log as
# <target>.log. The repository's corpus is never written. FUZZ_JOBS (default 4)
# targets run at a time. The files the programs write while fuzzed (log,
# printer, journal, configuration files) go to a private folder under
# FUZZ_TMPDIR (default /dev/shm when there is one). The exit status is 1 when
# any target found a fault.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILDDIR SECONDS [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
scratch=${FUZZ_SCRATCH:-$build/fuzz-scratch}
jobs=${FUZZ_JOBS:-4}
if [ -n "${FUZZ_TMPDIR:-}" ]; then
    export TMPDIR=$FUZZ_TMPDIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in "$here"/*_fuzz.cpp; do
        name=$(basename "$src" .cpp)
        targets+=("${name%_fuzz}")
    done
fi

# Per-target options: the longest input worth trying.
max_len() {
    case $1 in
        agw_*|node) echo 16384 ;;
        server|station) echo 8192 ;;
        *) echo 4096 ;;
    esac
}

run_one() {
    local t=$1
    local bin=$build/bin/${t}_fuzz
    mkdir -p "$scratch/$t/corpus" "$here/regressions/$t"
    local dict=()
    [ -f "$here/dict/$t.dict" ] && dict=(-dict="$here/dict/$t.dict")
    "$bin" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 \
        -rss_limit_mb=1024 -malloc_limit_mb=256 -print_final_stats=1 \
        -artifact_prefix="$scratch/$t/" "${dict[@]}" \
        "$scratch/$t/corpus" "$here/corpus/$t" "$here/regressions/$t" \
        >"$scratch/$t.log" 2>&1
    local rc=$?
    if [ $rc -eq 0 ]; then
        echo "fuzz $t: clean, $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
            "$scratch/$t.log" | grep -o '[0-9]*$') runs in ${seconds}s"
    else
        echo "fuzz $t: FAULT (exit $rc), see $scratch/$t.log"
        ls "$scratch/$t"/crash-* "$scratch/$t"/leak-* "$scratch/$t"/timeout-* \
            "$scratch/$t"/oom-* 2>/dev/null | sed 's/^/  /'
    fi
    return $rc
}

for t in "${targets[@]}"; do
    if [ ! -x "$build/bin/${t}_fuzz" ]; then
        echo "no fuzz target $t in $build/bin" >&2
        exit 2
    fi
done

mkdir -p "$scratch"
failed=0
running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ $running -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
