#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed crate simulator and
# crate library with nothing but HOME and PATH set: both must find the installed
# WIENER-CRATE-MIB by themselves and write nothing to standard error.
# Arguments: <build dir> <probe program>
set -euo pipefail
build=$1
probe=$2
scratch=$(mktemp -d)
sim_pid=""
cleanup() {
    set +e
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
for file in share/snmp/mibs/WIENER-CRATE-MIB.txt bin/varn-snmp-sim bin/VarnSnmpFlash \
    lib/libWIENER_SNMP.so; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

home="$scratch/home"
mkdir -p "$home" "$scratch/elsewhere"
mkfifo "$scratch/sim-in"
(cd "$scratch/elsewhere" && exec env -i HOME="$home" PATH=/usr/bin:/bin \
    "$prefix/bin/varn-snmp-sim" --read-community public --write-community private \
    <"$scratch/sim-in" >"$scratch/sim-out" 2>"$scratch/sim-err") &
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
echo quit >&3
wait "$sim_pid" || { echo "the installed varn-snmp-sim failed:" >&2; cat "$scratch/sim-err" >&2; exit 1; }
sim_pid=""
if [ -s "$scratch/sim-err" ]; then
    echo "the installed varn-snmp-sim wrote to standard error:" >&2
    cat "$scratch/sim-err" >&2
    exit 1
fi

# Leak checks are the sanitizer build's business, not this test's.
(cd "$scratch/elsewhere" && env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
    "$probe" "$prefix/lib/libWIENER_SNMP.so" >"$scratch/probe-out" 2>"$scratch/probe-err") || {
    echo "the installed crate library did not start:" >&2
    cat "$scratch/probe-err" >&2
    exit 1
}
if [ -s "$scratch/probe-err" ]; then
    echo "the installed crate library wrote to standard error:" >&2
    cat "$scratch/probe-err" >&2
    exit 1
fi
echo "installed varn-snmp-sim and crate library find the installed MIB"
