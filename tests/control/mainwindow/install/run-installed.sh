#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed VarnControl against the
# simulated SCPI device with a clean environment (no library or plugin path): it must load
# its HAL library from the installed tree, connect and poll the device.
# Arguments: <build dir> <varn-scpi-sim program>
set -euo pipefail
build=$1
sim=$2
scratch=$(mktemp -d)
sim_pid=""
program_pid=""
cleanup() {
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
trap cleanup EXIT

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
for file in bin/VarnControl lib/libVarnHAL1.so lib/libVarnHalScpi1.so lib/libVarnHalCan1.so \
    lib/libvarnkeychainstore.so share/varncontrol/varncontrol-defaults.ini \
    share/varncontrol/opc_control_512.png share/varncontrol/documentation/index.html; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

mkfifo "$scratch/sim-in"
"$sim" --tcp 0 --channels 4 <"$scratch/sim-in" >>"$scratch/sim-out" &
sim_pid=$!
exec 3>"$scratch/sim-in"
port=""
for _ in $(seq 100); do
    port=$(awk '$1 == "ready" && $2 == "tcp" { print $3 }' "$scratch/sim-out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the simulated device did not start" >&2; exit 1; }

home="$scratch/home"
mkdir -p "$home/.config/Varn Quendral GmbH" "$scratch/elsewhere"
printf '[General]\nConnectionType=7\n\n[HAL]\nScpiIpAddress=127.0.0.1:%s\n' "$port" \
    >"$home/.config/Varn Quendral GmbH/varncontrol.ini"

# Started from an unrelated folder with nothing but HOME and PATH set.
(cd "$scratch/elsewhere" && exec env -i HOME="$home" PATH=/usr/bin:/bin \
    "$prefix/bin/VarnControl" -platform offscreen >"$scratch/program.log" 2>&1) &
program_pid=$!

# The device sees the program's poll: requests keep arriving.
requests() {
    : >"$scratch/sim-out"
    echo stats >&3
    for _ in $(seq 50); do
        n=$(awk '$1 == "requests" { print $2 }' "$scratch/sim-out")
        [ -n "$n" ] && { echo "$n"; return; }
        sleep 0.1
    done
    echo 0
}
for _ in $(seq 60); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "the installed VarnControl ended:" >&2
        cat "$scratch/program.log" >&2
        exit 1
    fi
    if [ "$(requests)" -gt 50 ]; then
        # Qt's own notes about the emptied environment and the offscreen platform are not ours.
        if grep -v -e '^QStandardPaths: XDG_RUNTIME_DIR not set' \
            -e '^This plugin does not support propagateSizeHints' "$scratch/program.log" |
            grep -q .; then
            echo "the installed VarnControl wrote to its output in a normal run:" >&2
            cat "$scratch/program.log" >&2
            exit 1
        fi
        echo "installed VarnControl polls the simulated device"
        exit 0
    fi
    sleep 0.5
done
echo "the installed VarnControl did not poll the device" >&2
cat "$scratch/program.log" >&2
exit 1
