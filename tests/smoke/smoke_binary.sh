#!/usr/bin/env bash
# Starts the real program the way a user does, on a photo, on a photo whose name is not ASCII
# and on a file that is not an image, checks that it is still running after a few seconds (with
# the photo's name in the window title where one was opened), then closes its windows as a
# window manager would and expects a clean exit. Runs under its own virtual X server.
# Usage: smoke_binary.sh TARVELO CLOSEWINDOW PHOTO
set -euo pipefail
APP="$1"
CLOSE="$2"
PHOTO="$3"

if [ -z "${SMOKE_UNDER_X:-}" ]; then
    exec env SMOKE_UNDER_X=1 xvfb-run -a -s "-screen 0 1366x768x24" "$0" "$@"
fi
unset QT_QPA_PLATFORM

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# Settings of a first run, kept away from the user's.
export XDG_CONFIG_HOME="$WORK/config"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'not an image\n' > "$WORK/notes.jpg"
UNICODE_PHOTO="$WORK/café ☕.png"
cp "$PHOTO" "$UNICODE_PHOTO"

run_once() {
    local file="$1"
    local title="${2:-}"
    "$APP" "$file" &
    local pid=$!
    sleep 4
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        echo "FAIL: tarvelo $file exited by itself (status $status)"
        return 1
    fi
    if [ -n "$title" ] && ! LC_ALL=C.UTF-8 xwininfo -root -tree | grep -aqF "\"$title"; then
        echo "FAIL: tarvelo $file shows no window titled $title"
        kill -9 "$pid"
        return 1
    fi
    # A message or the welcome box may be up: close windows until the program has ended.
    for _ in $(seq 1 20); do
        kill -0 "$pid" 2>/dev/null || break
        "$CLOSE" "$pid" || true
        sleep 0.5
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        echo "FAIL: tarvelo $file did not end when its windows were closed"
        return 1
    fi
    local status=0
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: tarvelo $file ended with status $status"
        return 1
    fi
    echo "ok: tarvelo $file ran and ended cleanly"
}

run_once "$PHOTO" "$(basename "$PHOTO")"
run_once "$UNICODE_PHOTO" "café ☕.png"
run_once "$WORK/notes.jpg"
