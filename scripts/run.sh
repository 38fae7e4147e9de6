#!/usr/bin/env bash
# Installs what is missing, builds Tarvelo and starts it on the sample photo
# (or on the file given as the first argument).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh"
PHOTO="${1:-$ROOT/samples/coffee.png}"
APP="${BUILD_DIR:-$ROOT/build}/ui/tarvelo"
if [ ! -x "$APP" ]; then
    echo "The main window is not built yet: the libraries and tests are built, there is no program to start."
    exit 0
fi
exec "$APP" "$PHOTO"
