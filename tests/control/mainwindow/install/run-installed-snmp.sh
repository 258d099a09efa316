#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed VarnControl on connection
# type 0 (no type stored: a fresh installation's default) against the installed varn-snmp-sim,
# both with nothing but HOME and PATH set: the program finds the installed MIB and crate library,
# lists the crate's modules and polls the crate, and writes no warning.
# Arguments: <build dir>
set -euo pipefail
build=$1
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
for file in bin/VarnControl bin/varn-snmp-sim lib/libWIENER_SNMP.so \
    share/snmp/mibs/WIENER-CRATE-MIB.txt share/varncontrol/varncontrol-defaults.ini; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

# The simulated crate answers the installed default communities, which the program uses when
# the user keeps none.
defaults="$prefix/share/varncontrol/varncontrol-defaults.ini"
community() { awk -F= -v key="$1" '$1 == key { print $2; exit }' "$defaults"; }
home="$scratch/home"
mkdir -p "$home/.config/Varn Quendral GmbH" "$home/.config/QtProject" "$scratch/elsewhere"
mkfifo "$scratch/sim-in"
(cd "$scratch/elsewhere" && exec env -i HOME="$home" PATH=/usr/bin:/bin \
    "$prefix/bin/varn-snmp-sim" --read-community "$(community ReadCommunity)" \
    --write-community "$(community WriteCommunity)" \
    <"$scratch/sim-in" >>"$scratch/sim-out" 2>"$scratch/sim-err") &
sim_pid=$!
exec 3>"$scratch/sim-in"
port=""
for _ in $(seq 100); do
    port=$(awk '$1 == "ready" && $2 == "udp" { print $3 }' "$scratch/sim-out")
    [ -n "$port" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "the installed varn-snmp-sim did not start:" >&2
    cat "$scratch/sim-err" >&2
    exit 1
fi

# No connection type stored; the crate's port in the crate library's own settings. The
# window's debug line names the modules it lists (a settings file, not the environment).
printf '[General]\nIpAddress=127.0.0.1\n' >"$home/.config/Varn Quendral GmbH/varncontrol.ini"
printf '[General]\nPort=%s\n' "$port" >"$home/.config/Varn Quendral GmbH/wiener-snmp.ini"
printf '[Rules]\nvarn.control.window.debug=true\n' >"$home/.config/QtProject/qtlogging.ini"

(cd "$scratch/elsewhere" && exec env -i HOME="$home" PATH=/usr/bin:/bin \
    "$prefix/bin/VarnControl" -platform offscreen >"$scratch/program.log" 2>&1) &
program_pid=$!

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
for _ in $(seq 90); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "the installed VarnControl ended:" >&2
        cat "$scratch/program.log" >&2
        exit 1
    fi
    found=$(sed -n 's/.*modules found: \([0-9]*\).*/\1/p' "$scratch/program.log" | tail -n 1)
    if [ -n "$found" ] && [ "$found" -gt 0 ] && [ "$(requests)" -gt 50 ]; then
        # Only the window's own debug lines and Qt's notes about the emptied environment and
        # the offscreen platform may appear: no missing MIB, no warning.
        if grep -v -e '^varn.control.window: ' -e '^QStandardPaths: XDG_RUNTIME_DIR not set' \
            -e '^This plugin does not support propagateSizeHints' "$scratch/program.log" |
            grep -q .; then
            echo "the installed VarnControl wrote to its output in a normal run:" >&2
            cat "$scratch/program.log" >&2
            exit 1
        fi
        if [ -s "$scratch/sim-err" ]; then
            echo "the installed varn-snmp-sim wrote to standard error:" >&2
            cat "$scratch/sim-err" >&2
            exit 1
        fi
        echo "installed VarnControl lists $found modules of the simulated crate on type 0"
        exit 0
    fi
    sleep 0.5
done
echo "the installed VarnControl did not list the crate's modules on type 0" >&2
cat "$scratch/program.log" >&2
exit 1
