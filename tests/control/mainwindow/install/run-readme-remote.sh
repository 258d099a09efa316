#!/usr/bin/env bash
# The README's recipe for the remote HAL service, followed as printed in a fresh account with
# nothing but HOME and PATH set: the authority and the server certificate, the folder for the
# trusted authority, the service's settings and user, and the installed service called by its
# installed path. The installed VarnControl then logs in to it and polls the simulated device
# behind it. Only the README's placeholders are filled in: the installation prefix, the
# device's port, the password typed at the prompt, and a free port for the service.
# Arguments: <build dir> <README>
set -euo pipefail
source "$(dirname "$0")/../../../support/installed-tree.sh"
# A time-out's signal ends the script through its cleanup, which ends what it started.
trap 'exit 143' TERM INT
build=$1
readme=$2

install_tree "$build" bin/VarnControl bin/varn-hal-service bin/varn-scpi-sim \
    lib/libVarnHAL1.so lib/libVarnHalScpi1.so lib/libVarnHAL-service1.so \
    share/varncontrol/varncontrol-defaults.ini
start_sim tcp "$prefix/bin/varn-scpi-sim" --tcp 0 --channels 4
device_port=$port

# The indented block of the README that holds the given text, unindented.
block() {
    awk -v key="$1" '
        /^    / { text = text substr($0, 5) "\n"; next }
        { if (index(text, key)) { printf "%s", text; found = 1; exit } text = "" }
        END { if (!found && index(text, key)) printf "%s", text }' "$readme"
}
certificates=$(block "openssl req -x509")
service=$(block "--add-user")
[ -n "$certificates" ] || { echo "the README has no certificate recipe" >&2; exit 1; }
[ -n "$service" ] || { echo "the README has no service recipe" >&2; exit 1; }

work="$scratch/work"
mkdir -p "$work"
# As printed, in a folder of the user's choice and an account that has no settings folder yet.
(cd "$work" && env -i HOME="$home" PATH=/usr/bin:/bin bash -euo pipefail -c "$certificates") \
    >"$scratch/certificates.log" 2>&1 || {
    echo "the README's certificate recipe failed:" >&2
    cat "$scratch/certificates.log" >&2
    exit 1
}
[ -s "$home/.config/Varn Quendral GmbH/varnhal-ca.pem" ] || {
    echo "the README's recipe left no trusted authority" >&2
    exit 1
}

# The password VarnControl uses while the account's keyring holds none: the installed default.
password=$(awk -F= '/^\[/ { hal = ($0 == "[HAL]") } hal && $1 == "Password" { print $2; exit }' \
    "$prefix/share/varncontrol/varncontrol-defaults.ini")
settings_line=$(printf '%s\n' "$service" | grep -e '> service.ini')
add_user=$(printf '%s\n' "$service" | grep -e '--add-user')
serve=$(printf '%s\n' "$service" | grep -e '--cert')
fill() {
    local line=${1//\/opt\/varn/$prefix}
    line=${line//<port of the device>/$device_port}
    printf '%s' "$line"
}
run_line() {
    (cd "$work" && env -i HOME="$home" PATH=/usr/bin:/bin bash -euo pipefail -c "$1")
}
run_line "$(fill "$settings_line")" || { echo "the README's service settings failed" >&2; exit 1; }
printf '%s\n' "$password" | run_line "$(fill "$add_user")" >"$scratch/add-user.log" 2>&1 || {
    echo "adding the README's user failed:" >&2
    cat "$scratch/add-user.log" >&2
    exit 1
}

# The service on a free port, with a control input to ask it how many requests it served.
serve_line=$(fill "$serve")
serve_line=${serve_line/--port 1454/--port 0}
mkfifo "$scratch/service-in"
cd "$work"
env -i HOME="$home" PATH=/usr/bin:/bin bash -c "exec $serve_line" <"$scratch/service-in" \
    >>"$scratch/service-out" 2>"$scratch/service-err" &
service_pid=$!
exec 4>"$scratch/service-in"
remote_cleanup() {
    set +e
    exec 4>&- 2>/dev/null
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
    installed_cleanup
}
trap remote_cleanup EXIT
service_port=""
for _ in $(seq 100); do
    service_port=$(awk '$1 == "ready" && $2 == "tls" { print $3 }' "$scratch/service-out")
    [ -n "$service_port" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$service_port" ] || {
    echo "the README's service did not start:" >&2
    cat "$scratch/service-err" >&2
    exit 1
}

# VarnControl on the remote service, the port in the settings file as the README says.
printf '[General]\nConnectionType=4\n\n[HAL]\nIpAddress=127.0.0.1:%s\nUsername=user\n' \
    "$service_port" >"$home/.config/Varn Quendral GmbH/varncontrol.ini"
run_clean "$prefix/bin/VarnControl" -platform offscreen >"$scratch/program.log" 2>&1 &
program_pid=$!

served() {
    : >"$scratch/service-out"
    echo stats >&4
    for _ in $(seq 50); do
        n=$(awk '$1 == "requests" { print $2 }' "$scratch/service-out")
        [ -n "$n" ] && { echo "$n"; return; }
        sleep 0.1
    done
    echo 0
}
for _ in $(seq 120); do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "the installed VarnControl ended:" >&2
        cat "$scratch/program.log" >&2
        exit 1
    fi
    if [ "$(served)" -gt 50 ]; then
        echo "the README's remote service recipe works: VarnControl polls through it"
        exit 0
    fi
    sleep 0.5
done
echo "the installed VarnControl did not poll through the README's service:" >&2
cat "$scratch/program.log" "$scratch/service-err" >&2
exit 1
