#!/usr/bin/env bash
# Starts the real program the way a user does, on a photo, on a photo whose name is not ASCII
# and on a file that is not an image, checks that it is still running after a few seconds (with
# the photo's name in the window title where one was opened), then closes its windows as a
# window manager would and expects a clean exit. Runs under its own virtual X server. A window
# that has not shown, or a program that has not ended, fails only after HANG seconds: a slow or
# busy machine must not fail the test.
# Usage: smoke_binary.sh TARVELO CLOSEWINDOW PHOTO HANG
set -euo pipefail
APP="$1"
CLOSE="$2"
PHOTO="$3"
HANG="$4"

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
    local deadline=$((SECONDS + HANG))
    while :; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            echo "FAIL: tarvelo $file exited by itself (status $status)"
            return 1
        fi
        if [ -z "$title" ] || LC_ALL=C.UTF-8 xwininfo -root -tree | grep -aqF "\"$title"; then
            break
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            kill -9 "$pid"
            echo "FAIL: tarvelo $file shows no window titled $title within $HANG s"
            return 1
        fi
        sleep 0.2
    done
    # A message or the welcome box may be up: close windows until the program has ended.
    deadline=$((SECONDS + HANG))
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
        "$CLOSE" "$pid" || true
        sleep 0.5
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        echo "FAIL: tarvelo $file did not end within $HANG s of its windows being closed"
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
