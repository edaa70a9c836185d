# scripts/run --local-workspace: starts the automation build against a local stand-in of the
# workspace service (tests/workspace-standin), and stops the stand-in and the application by
# pid however the script ends. Sourced by scripts/run.

# The automation build to run: TOLVANE_APP when it names one, else build-automation, built here.
tolvane_local_workspace_app() {
    if [ -n "${TOLVANE_APP:-}" ]; then
        [ -x "$TOLVANE_APP" ] || { echo "TOLVANE_APP $TOLVANE_APP is not an executable" >&2; exit 2; }
        return
    fi
    local build="$TOLVANE_ROOT/build-automation"
    cmake -S "$TOLVANE_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTOLVANE_TESTS=OFF -DTOLVANE_AUTOMATION=ON >/dev/null
    cmake --build "$build" --target vorlan_scanner
    TOLVANE_APP="$build/vorlan_scanner"
}

tolvane_local_workspace_stop() {
    # The application runs in a session of its own: its group holds the bus and web processes.
    if [ -n "${tolvane_app_pid:-}" ]; then
        kill -TERM -- "-$tolvane_app_pid" 2>/dev/null || true
        for _ in $(seq 30); do kill -0 -- "-$tolvane_app_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL -- "-$tolvane_app_pid" 2>/dev/null || true
        tolvane_app_pid=
    fi
    if [ -n "${tolvane_standin_pid:-}" ]; then
        kill -TERM "$tolvane_standin_pid" 2>/dev/null || true
        wait "$tolvane_standin_pid" 2>/dev/null || true
        tolvane_standin_pid=
    fi
    [ -n "${tolvane_standin_out:-}" ] && rm -f -- "$tolvane_standin_out"
    return 0
}

# Runs TOLVANE_APP with the arguments and exits with its status.
tolvane_run_with_local_workspace() {
    # Keep what scripts/run already stops on exit (its Xvfb).
    trap 'tolvane_local_workspace_stop; kill "${xvfb_pid:-}" 2>/dev/null || true' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    tolvane_standin_out=$(mktemp)
    node "$TOLVANE_ROOT/tests/workspace-standin/main.mjs" --origin tolvane://localhost \
        >"$tolvane_standin_out" &
    tolvane_standin_pid=$!
    for _ in $(seq 100); do grep -q controlKey "$tolvane_standin_out" && break; sleep 0.1; done
    local url
    url=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$tolvane_standin_out")
    [ -n "$url" ] || { echo "The workspace stand-in did not start" >&2; exit 1; }
    echo "Local workspace stand-in: $(head -n 1 "$tolvane_standin_out")"
    export TOLVANE_WORKSPACE_URL="$url" TOLVANE_WEB_HOST_URL="$url/host"
    local launcher=()
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
        launcher=(dbus-run-session --)
    fi
    setsid "${launcher[@]}" "$TOLVANE_APP" "$@" &
    tolvane_app_pid=$!
    local status=0
    wait "$tolvane_app_pid" || status=$?
    tolvane_app_pid=
    exit "$status"
}
