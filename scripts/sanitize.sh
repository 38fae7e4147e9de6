#!/usr/bin/env bash
# Builds the algorithm tests with a sanitizer and runs them.
# Usage: scripts/sanitize.sh address,undefined | thread
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SAN="$1"
DIR="$ROOT/build-san-${SAN//,/-}"
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVELO_ALGORITHMS_ONLY=ON -DTARVELO_BUILD_BENCH=OFF -DTARVELO_SANITIZE="$SAN" >/dev/null
cmake --build "$DIR" --parallel "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$DIR"
ctest --output-on-failure --parallel "$(nproc)"
