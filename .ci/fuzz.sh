#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one
# for a bounded time, starting from its seed corpus in fuzz/corpus/<target>.
# ROMPEEL_FUZZ_BUILD names another build directory.
#   .ci/fuzz.sh [seconds per target, default 60]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ROMPEEL_FUZZ_BUILD:-$root/build-fuzz}"

cmake -S "$root" -B "$build" \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DROMPEEL_FUZZ=ON -DROMPEEL_TESTS=OFF -DROMPEEL_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j8

status=0
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$build/corpus/$name"
    mkdir -p "$corpus" "$root/fuzz/regressions/$name"
    extra=""
    # The run starts from the target's minimised seed corpus kept in the
    # tree (fuzz/corpus/<target>); a target without one starts from seeds
    # made by the project's own builders.
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp -n "$root/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
    fi
    if [ -z "$(ls -A "$corpus")" ]; then
        if [ "$name" = fuzz_run ]; then
            # Whole images: the sample images of every layout.
            "$build/make_samples" "$corpus" >/dev/null
        else
            "$build/fuzz/make_fuzz_seeds" "$name" "$corpus"
        fi
    fi
    [ "$name" = fuzz_run ] && extra="-max_len=262144"
    echo "== $name for $seconds s"
    # An input that fails goes into fuzz/regressions/<target>, which ctest
    # replays on every build once it is committed with its mend.
    # A run that takes more than a minute counts as hung (libFuzzer's own
    # bound, 20 minutes, would outlast the whole run).
    if ! "$target" $extra -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$root/fuzz/regressions/$name/" "$corpus"; then
        echo "== $name FAILED; the input is in fuzz/regressions/$name/" >&2
        status=1
    fi
done
exit $status
