#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus of its own (dbus-run-session), so that a test's notification
# service stands in for the desktop's and nothing reaches the user's own session.
#   with_session_bus.sh <command> [arguments...]
set -euo pipefail
command -v dbus-run-session >/dev/null || { echo "with_session_bus.sh: dbus-run-session is missing (make test installs it)" >&2; exit 1; }
QUILLMARK_PRIVATE_BUS=1 exec dbus-run-session -- "$@" </dev/null
