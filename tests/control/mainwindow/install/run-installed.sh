#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed VarnControl against the
# simulated SCPI device with a clean environment (no library or plugin path): it must load
# its HAL library from the installed tree, connect and poll the device.
# Arguments: <build dir> <varn-scpi-sim program>
set -euo pipefail
source "$(dirname "$0")/../../../support/installed-tree.sh"
build=$1
sim=$2

install_tree "$build" bin/VarnControl bin/varn-serial-pair lib/libVarnHAL1.so lib/libVarnHalScpi1.so \
    lib/libVarnHalCan1.so lib/libvarnkeychainstore.so share/varncontrol/varncontrol-defaults.ini \
    share/varncontrol/opc_control_512.png share/varncontrol/documentation/index.html
start_sim tcp "$sim" --tcp 0 --channels 4

mkdir -p "$home/.config/Varn Quendral GmbH"
printf '[General]\nConnectionType=7\n\n[HAL]\nScpiIpAddress=127.0.0.1:%s\n' "$port" \
    >"$home/.config/Varn Quendral GmbH/varncontrol.ini"

# Started from an unrelated folder with nothing but HOME and PATH set.
run_clean "$prefix/bin/VarnControl" -platform offscreen >"$scratch/program.log" 2>&1 &
program_pid=$!

# The device sees the program's poll: requests keep arriving.
for _ in $(seq 60); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "the installed VarnControl ended:" >&2
        cat "$scratch/program.log" >&2
        exit 1
    fi
    if [ "$(sim_requests)" -gt 50 ]; then
        fail_if_written "$scratch/program.log" "the installed VarnControl"
        echo "installed VarnControl polls the simulated device"
        exit 0
    fi
    sleep 0.5
done
echo "the installed VarnControl did not poll the device" >&2
cat "$scratch/program.log" >&2
exit 1
