# Shared by the installed-tree tests: a scratch folder removed on exit, the build installed into
# a temporary prefix, a simulator and a program started from an unrelated folder with nothing
# but HOME and PATH set. Sourced by bash scripts that run with `set -euo pipefail`.

scratch=$(mktemp -d)
prefix="$scratch/prefix"
home="$scratch/home"
sim_pid=""
program_pid=""
mkdir -p "$home" "$scratch/elsewhere"

installed_cleanup() {
    set +e
    if [ -n "$program_pid" ]; then
        kill -KILL "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    exec 3>&- 2>/dev/null
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap installed_cleanup EXIT

# install_tree <build dir> <file under the prefix>...: installs and checks that each file is there.
install_tree() {
    local build=$1 file
    shift
    cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
    for file in "$@"; do
        [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
    done
}

# Runs a program of the installed tree (or any) from the unrelated folder in an emptied
# environment. Started with "&": the program takes the place of the background shell, so $! is
# the program itself and the cleanup's kill reaches it (a shell in between would be killed alone
# and leave the program running).
run_clean() {
    cd "$scratch/elsewhere" || exit 1
    exec env -i HOME="$home" PATH=/usr/bin:/bin "$@"
}

# start_sim <tcp|udp> <program> <argument>...: starts a simulator that takes control lines on fd 3
# and sets $port from its "ready" line; its standard error goes to $scratch/sim-err.
start_sim() {
    local kind=$1
    shift
    mkfifo "$scratch/sim-in"
    run_clean "$@" <"$scratch/sim-in" >>"$scratch/sim-out" 2>"$scratch/sim-err" &
    sim_pid=$!
    exec 3>"$scratch/sim-in"
    port=""
    for _ in $(seq 100); do
        port=$(awk -v kind="$kind" '$1 == "ready" && $2 == kind { print $3 }' "$scratch/sim-out")
        [ -n "$port" ] && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "the simulator $(basename "$1") did not start:" >&2
    cat "$scratch/sim-err" >&2
    exit 1
}

# The number of requests the simulator has answered so far (0 when it does not say).
sim_requests() {
    : >"$scratch/sim-out"
    echo stats >&3
    for _ in $(seq 50); do
        n=$(awk '$1 == "requests" { print $2 }' "$scratch/sim-out")
        [ -n "$n" ] && { echo "$n"; return; }
        sleep 0.1
    done
    echo 0
}

# fail_if_written <file> <what> [grep -e pattern...]: fails when the file holds a line other than
# Qt's own notes about the emptied environment and the offscreen platform (and the patterns).
fail_if_written() {
    local file=$1 what=$2
    shift 2
    if grep -v -e '^QStandardPaths: XDG_RUNTIME_DIR not set' \
        -e '^This plugin does not support propagateSizeHints' "$@" "$file" | grep -q .; then
        echo "$what wrote to its output in a normal run:" >&2
        cat "$file" >&2
        exit 1
    fi
}
