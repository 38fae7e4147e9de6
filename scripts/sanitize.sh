#!/usr/bin/env bash
# Builds tests with a sanitizer and runs them.
# Usage: scripts/sanitize.sh address,undefined [all] | thread
# The algorithm tests always run; with "all" the model and ui tests run too. ThreadSanitizer
# only makes sense for our own threads: Debian's Qt is not instrumented, so its locks are invisible.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SAN="$1"
SCOPE="${2:-algorithms}"
DIR="$ROOT/build-san-${SAN//,/-}"
ONLY=ON
if [ "$SCOPE" = "all" ]; then
    ONLY=OFF
fi
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVELO_ALGORITHMS_ONLY="$ONLY" -DTARVELO_BUILD_BENCH=OFF -DTARVELO_SANITIZE="$SAN" >/dev/null
cmake --build "$DIR" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan-qt.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$DIR"
if [ "$SCOPE" = "all" ]; then
    # The Qt test programs run as one process each: starting an instrumented Qt once per test
    # case would cost minutes.
    ./tests/model_tests --gtest_brief=1
    ./tests/ui_tests --gtest_brief=1
fi
ctest --output-on-failure --no-label-summary --parallel "$(nproc)" -L algorithms_tests
