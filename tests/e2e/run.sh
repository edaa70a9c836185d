#!/usr/bin/env bash
# Runs the end-to-end tests against APP_BINARY (an automation build) on a private session bus,
# X server and window manager, with HOME and the XDG folders in a temporary folder.
# Extra arguments go to `node --test` (for example --test-name-pattern=...).
set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 APP_BINARY [node --test options]" >&2
    exit 2
fi
HERE=$(cd "$(dirname "$0")" && pwd)
APP=$(realpath -m -- "$1")
shift

missing=()
for tool in dbus-run-session Xvfb openbox WebKitWebDriver node npm; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "e2e: missing ${missing[*]}; install: apt-get install dbus xvfb openbox webkit2gtk-driver nodejs npm" >&2
    exit 2
fi

if [[ ! -x "$APP" ]]; then
    echo "e2e: application binary $APP is missing or not executable" \
        "(build: cmake -B build -DTOLVANE_AUTOMATION=ON && cmake --build build)" >&2
    exit 2
fi

# Our own session bus: the application and the test services talk on it, nothing else does.
if [[ -z "${TOLVANE_E2E_BUS:-}" ]]; then
    export TOLVANE_E2E_BUS=1
    exec dbus-run-session -- "$0" "$APP" "$@"
fi

if [[ ! -d "$HERE/node_modules/selenium-webdriver" ]]; then
    (cd "$HERE" && npm ci --no-audit --no-fund --loglevel=error)
fi

TMP_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-e2e.XXXXXX") # mode 0700
pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [[ -n "${TOLVANE_E2E_KEEP_TMP:-}" ]]; then
        echo "e2e: kept $TMP_ROOT" >&2
    else
        rm -rf -- "$TMP_ROOT"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Wait up to 10 s for a condition.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    echo "e2e: $what did not start" >&2
    return 1
}

# Xvfb picks a free display itself and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$TMP_ROOT/display" \
    2>"$TMP_ROOT/xvfb.log" &
pids+=($!)
wait_for "Xvfb" test -s "$TMP_ROOT/display" || { cat "$TMP_ROOT/xvfb.log" >&2; exit 1; }
DISPLAY=":$(tr -d '[:space:]' <"$TMP_ROOT/display")"
export DISPLAY

# Without a window manager an undecorated window never becomes active.
openbox --sm-disable --startup "touch $TMP_ROOT/openbox-ready" 2>"$TMP_ROOT/openbox.log" &
pids+=($!)
wait_for "openbox" test -e "$TMP_ROOT/openbox-ready" || { cat "$TMP_ROOT/openbox.log" >&2; exit 1; }

# The user's npm cache, for the tests that install packages under the test HOME.
TOLVANE_NPM_CACHE=$(npm config get cache 2>/dev/null || true)
export TOLVANE_NPM_CACHE
export HOME="$TMP_ROOT/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$TMP_ROOT/runtime"
mkdir -m 0700 "$HOME" "$XDG_CONFIG_HOME" "$HOME/.local" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
    "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
export TOLVANE_APP="$APP" TOLVANE_E2E_TMP="$TMP_ROOT"

rm -rf -- "$HERE/artifacts"
cd "$HERE"
# A benchmark runs one script of its own in the same session instead of the tests.
if [[ -n "${TOLVANE_E2E_SCRIPT:-}" ]]; then
    node "$TOLVANE_E2E_SCRIPT" "$@"
    exit
fi
# One file at a time: each file drives its own application, all on one display. Each file's time
# includes what keeps its process alive after its last test.
status=0
times=()
for file in "$HERE"/*.test.mjs; do
    started=$(date +%s%N)
    node --test "$@" "$file" || status=1
    ms=$((($(date +%s%N) - started) / 1000000))
    times+=("$(printf '%4d.%d s  %s' $((ms / 1000)) $((ms % 1000 / 100)) "$(basename "$file")")")
done
echo "== end-to-end time per file"
printf '%s\n' "${times[@]}"
exit "$status"
