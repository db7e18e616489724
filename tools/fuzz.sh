#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang, AddressSanitizer and UBSan, and runs each target
# for the given time, a few at once. Usage:
#   tools/fuzz.sh [SECONDS] [TARGET ...]      (default 600 seconds each, every target)
# Environment: FUZZ_JOBS (targets at once, default 2), BUILD_JOBS (compile jobs, default 4),
# FUZZ_BUILD_DIR (default build-fuzz), SORVANE_ORT_DIR (an unpacked ONNX Runtime, as for the build).
# Each target starts from the seeds of fuzz/seeds, the fixtures and its replay corpus fuzz/corpus,
# with the dictionary of fuzz/dicts for its kind of file (XML, JSON, audio);
# what it finds lands in $FUZZ_BUILD_DIR/fuzz-work/TARGET/artifacts, its log beside it, and a
# summary (runs, time, coverage, findings) is printed at the end. Needs clang and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_EACH=${1:-600}
shift || true
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-2}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSORVANE_SANITIZE=address,undefined -DSORVANE_FUZZ=ON \
    -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_TOOLS=OFF -DSORVANE_BUILD_BENCH=OFF \
    ${SORVANE_ORT_DIR:+-DSORVANE_ORT_DIR=$SORVANE_ORT_DIR} >/dev/null
cmake --build "$BUILD" -j"${BUILD_JOBS:-4}"

if [ "$#" -gt 0 ]; then
    TARGETS=("$@")
else
    mapfile -t TARGETS < <(cd "$BUILD/fuzz" && ls fuzz_* | sed 's/^fuzz_//')
fi

WORK=$ROOT/$BUILD/fuzz-work
NAM_FIXTURES=$ROOT/tests/fixtures/nam
GEAR=$WORK/gear-fixtures
if [ ! -d "$GEAR/packages" ]; then
    /usr/bin/python3 tests/fixtures/make_gear_packages.py "$GEAR" >/dev/null
fi

for t in "${TARGETS[@]}"; do
    corpus=$WORK/$t/corpus
    mkdir -p "$corpus" "$WORK/$t/artifacts"
    for dir in fuzz/seeds/$t fuzz/corpus/$t; do
        [ -d "$dir" ] && find "$dir" -type f -exec cp {} "$corpus/" \;
    done
    case $t in
        nam_capture) [ -d "$NAM_FIXTURES" ] && cp "$NAM_FIXTURES"/*.nam "$corpus/" ;;
        gear_manifest | gear_package)
            for m in "$GEAR"/packages/*/manifest.json; do
                cp "$m" "$corpus/$(basename "$(dirname "$m")").json"
            done ;;
    esac
done

run_one() {
    local t=$1 dir=$WORK/$1 dict
    case $t in
        *_json | gear_manifest | gear_package | nam_capture) dict=json ;;
        impulse_response) dict=audio ;;
        skin_image) dict=image ;;
        *) dict=xml ;;
    esac
    ASAN_OPTIONS=allocator_may_return_null=0:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp \
        "$ROOT/$BUILD/fuzz/fuzz_$t" "$dir/corpus" -max_total_time="$SECONDS_EACH" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
            -dict="$ROOT/fuzz/dicts/$dict.dict" \
            >"$dir/log" 2>&1 || true
}
export -f run_one
export ROOT BUILD WORK SECONDS_EACH
printf '%s\n' "${TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one {}'

printf '%-22s %10s %8s %8s %8s  %s\n' target runs seconds cov ft findings
for t in "${TARGETS[@]}"; do
    log=$WORK/$t/log
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo "?")
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || echo "?")
    ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || echo "?")
    found=$(find "$WORK/$t/artifacts" -type f | wc -l)
    printf '%-22s %10s %8s %8s %8s  %s\n' "$t" "${runs:-?}" "${secs:-?}" "${cov:-?}" "${ft:-?}" "$found"
done
