#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and starts it on the sample photo
# (or on the file given as the first argument).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh"
PHOTO="${1:-$ROOT/samples/coffee.png}"
exec "${BUILD_DIR:-$ROOT/build}/ui/tarvelo" "$PHOTO"
