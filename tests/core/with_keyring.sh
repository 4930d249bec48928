#!/usr/bin/env bash
# Runs a command beside a Secret Service of its own: gnome-keyring-daemon in a private D-Bus session, its keyring
# in a temporary home, created and unlocked with a known test password. Nothing of the user's own session or
# keyring is used or seen. Works as root, with no display and no standard input (CI).
#   with_keyring.sh <command> [arguments...]
set -euo pipefail

if [ -z "${QUILLMARK_KEYRING_BUS:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "with_keyring.sh: $tool is missing (make test installs it)" >&2; exit 1; }
  done
  # The bus, and the daemon that lives on it, end when the command does.
  QUILLMARK_KEYRING_BUS=1 exec dbus-run-session -- "$0" "$@" </dev/null
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# --unlock reads the password from standard input and creates the login keyring with it, as the default.
printf '%s' 'quillmark-test-unlock' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
QUILLMARK_TEST_KEYRING="$home" "$@"
