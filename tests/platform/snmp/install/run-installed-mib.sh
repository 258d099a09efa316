#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed crate simulator and
# crate library with nothing but HOME and PATH set: both must find the installed
# WIENER-CRATE-MIB by themselves and write nothing to standard error.
# Arguments: <build dir> <probe program>
set -euo pipefail
source "$(dirname "$0")/../../../support/installed-tree.sh"
build=$1
probe=$2

install_tree "$build" share/snmp/mibs/WIENER-CRATE-MIB.txt bin/varn-snmp-sim bin/VarnSnmpFlash \
    lib/libWIENER_SNMP.so
start_sim udp "$prefix/bin/varn-snmp-sim" --read-community public --write-community private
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
