# shellcheck shell=bash
# Sourced by run and screenshot: starts the unit simulator on a pty linked as COM5 in a
# private COM folder, and stops it (removing the folder) when the calling script ends.
#
# Whatever a script starts is undone by the steps in cleanup_steps, last first, when the
# script ends for any reason: the trap is in place before anything is started, so a failed
# start cleans up too.
cleanup_steps=()
run_cleanup() {
    local i
    for ((i = ${#cleanup_steps[@]} - 1; i >= 0; i--)); do
        "${cleanup_steps[i]}" || true
    done
}
trap run_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Qt wants a runtime folder of the user's own ($XDG_RUNTIME_DIR). A shell with no login session
# (su, a container, a fresh machine's root) has none: Qt would warn and leave /tmp/runtime-USER
# behind. What is started from here then gets a private one, removed at the end.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d /tmp/tarvik2-runtime.XXXXXX)" \
        || { echo "no temporary runtime folder" >&2; exit 1; }
    export XDG_RUNTIME_DIR
    remove_runtime_dir() { rm -rf "$XDG_RUNTIME_DIR"; }
    cleanup_steps+=(remove_runtime_dir)
fi

start_simulator() {
    local build="$1"
    cleanup_steps+=(stop_simulator)
    comdir="$(mktemp -d /tmp/tarvik2-com.XXXXXX)" || { echo "no temporary COM folder" >&2; exit 1; }
    export TARVIK2_COM_DIR="$comdir"
    mkdir -p "$build/sim-state" "$build/sim-recordings"
    coproc SIM { exec "$build/tarvik2-sim" --com-dir "$comdir" --com-name COM5 \
        --state-dir "$build/sim-state" --recordings "$build/sim-recordings" "${@:2}"; }
    local ready
    read -r -t 10 ready <&"${SIM[0]}" || { echo "the unit simulator did not start" >&2; exit 1; }
    echo "Unit simulator: ${ready#ready } linked as $comdir/COM5 (recordings in $build/sim-recordings)"
}

stop_simulator() {
    if [ -n "${SIM_PID:-}" ]; then
        { echo quit 1>&"${SIM[1]}"; } 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    rm -rf "${comdir:-}"
}
