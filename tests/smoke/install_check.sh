#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks that the desktop can open
# pictures with it: the program, its desktop entry with the image types, and its icons.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$1" --prefix "$PREFIX" >/dev/null
for file in bin/tarvelo share/applications/tarvelo.desktop \
    share/icons/hicolor/scalable/apps/tarvelo.svg share/icons/hicolor/128x128/apps/tarvelo.png; do
    if [ ! -s "$PREFIX/$file" ]; then
        echo "FAIL: $file was not installed"
        exit 1
    fi
done
[ -x "$PREFIX/bin/tarvelo" ] || { echo "FAIL: bin/tarvelo is not executable"; exit 1; }
ENTRY="$PREFIX/share/applications/tarvelo.desktop"
grep -qx 'Exec=tarvelo %f' "$ENTRY" || { echo "FAIL: no Exec=tarvelo %f"; exit 1; }
grep -qx 'Icon=tarvelo' "$ENTRY" || { echo "FAIL: no Icon=tarvelo"; exit 1; }
for type in image/jpeg image/png image/bmp image/tiff; do
    grep -q "^MimeType=.*$type;" "$ENTRY" || { echo "FAIL: $type missing"; exit 1; }
done
echo "ok: installed into $PREFIX"
