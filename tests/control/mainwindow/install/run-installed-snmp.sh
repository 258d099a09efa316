#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed VarnControl on connection
# type 0 (no type stored: a fresh installation's default) against the installed varn-snmp-sim,
# both with nothing but HOME and PATH set: the program finds the installed MIB and crate library,
# lists the crate's modules and polls the crate, and writes no warning.
# Arguments: <build dir>
set -euo pipefail
source "$(dirname "$0")/../../../support/installed-tree.sh"
build=$1

install_tree "$build" bin/VarnControl bin/varn-snmp-sim lib/libWIENER_SNMP.so \
    share/snmp/mibs/WIENER-CRATE-MIB.txt share/varncontrol/varncontrol-defaults.ini

# The simulated crate answers the installed default communities, which the program uses when
# the user keeps none.
defaults="$prefix/share/varncontrol/varncontrol-defaults.ini"
community() { awk -F= -v key="$1" '$1 == key { print $2; exit }' "$defaults"; }
start_sim udp "$prefix/bin/varn-snmp-sim" --read-community "$(community ReadCommunity)" \
    --write-community "$(community WriteCommunity)"

# No connection type stored; the crate's port in the crate library's own settings. The
# window's debug line names the modules it lists (a settings file, not the environment).
mkdir -p "$home/.config/Varn Quendral GmbH" "$home/.config/QtProject"
printf '[General]\nIpAddress=127.0.0.1\n' >"$home/.config/Varn Quendral GmbH/varncontrol.ini"
printf '[General]\nPort=%s\n' "$port" >"$home/.config/Varn Quendral GmbH/wiener-snmp.ini"
printf '[Rules]\nvarn.control.window.debug=true\n' >"$home/.config/QtProject/qtlogging.ini"

run_clean "$prefix/bin/VarnControl" -platform offscreen >"$scratch/program.log" 2>&1 &
program_pid=$!

for _ in $(seq 90); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "the installed VarnControl ended:" >&2
        cat "$scratch/program.log" >&2
        exit 1
    fi
    found=$(sed -n 's/.*modules found: \([0-9]*\).*/\1/p' "$scratch/program.log" | tail -n 1)
    if [ -n "$found" ] && [ "$found" -gt 0 ] && [ "$(sim_requests)" -gt 50 ]; then
        # Only the window's own debug lines may appear besides Qt's notes: no missing MIB, no
        # warning.
        fail_if_written "$scratch/program.log" "the installed VarnControl" \
            -e '^varn.control.window: '
        fail_if_written "$scratch/sim-err" "the installed varn-snmp-sim"
        echo "installed VarnControl lists $found modules of the simulated crate on type 0"
        exit 0
    fi
    sleep 0.5
done
echo "the installed VarnControl did not list the crate's modules on type 0" >&2
cat "$scratch/program.log" >&2
exit 1
