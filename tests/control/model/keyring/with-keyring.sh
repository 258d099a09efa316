#!/bin/sh
# Runs the given command in a private D-Bus session with an unlocked gnome-keyring, whose
# keyring files live under the test's own HOME.
mkdir -p "${XDG_RUNTIME_DIR:?}" "${XDG_DATA_HOME:?}"
exec dbus-run-session -- sh -c '
printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
exec "$@"' keyring-session "$@"
