#!/bin/sh
# Runs the given command in a private D-Bus session with an unlocked gnome-keyring, whose
# keyring files live under the test's own HOME. The daemon's sockets go to a fresh runtime
# folder with a short name: one left by an earlier run, or a name near the 108-byte limit of
# a Unix socket under a long build path, would stop the daemon from binding its socket.
mkdir -p "${XDG_DATA_HOME:?}" || exit 1
runtime=$(mktemp -d /tmp/varn-keyring.XXXXXX) || exit 1
trap 'rm -rf "$runtime"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
XDG_RUNTIME_DIR=$runtime
export XDG_RUNTIME_DIR
dbus-run-session -- sh -c '
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
exec "$@"' keyring-session "$@"
