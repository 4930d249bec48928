#!/usr/bin/env bash
# What `make run` runs: the program from the build folder, with its files beside it (portable use).
#
#   tools/run.sh [BUILD]     (BUILD: the build folder holding the program, "build" by default)
#
# With no console.ini beside the program, the sample is placed there. While that console.ini is still the
# untouched sample, no server of the user's is configured: a local OpenArena server with a few bots is started
# (tools/oa-server.sh) exactly where the sample points, on 127.0.0.1 with the sample's port and password, so the
# program finds something to administer at once. It is stopped when the program ends. Once console.ini names
# another server, the program runs against that one only.
set -euo pipefail

build=${1:-build}
here=$(dirname "$0")
sample=$here/../samples/console.ini
tool="make run"
source "$here/oa-server.sh"

program=$build/quillmark
settings=$build/console.ini
[[ -x $program ]] || die "no program at $program: build it first (make build)."
[[ -f $settings ]] || cp "$sample" "$settings"

if ! cmp -s "$settings" "$sample"; then
    say "running against the server in $settings"
    exec "$program"
fi

# One [server] value of the sample, as the program reads it (blanks around it trimmed, line ends dropped).
sample_value() {
    awk -F= -v key="$1" 'tolower($0) ~ /^\[/ { in_server = (tolower($0) ~ /^\[server\]/) }
        in_server && tolower($1) == tolower(key) { sub(/^[^=]*=[ \t]*/, ""); sub(/[ \t\r]*$/, ""); print; exit }' "$sample"
}
address=$(sample_value IPAddress)
port=$(sample_value port)
password=$(sample_value Password)
[[ $address == 127.0.0.1 && $port =~ ^[0-9]+$ ]] \
    || die "the sample console.ini names $address:$port, not a port on 127.0.0.1: no local server can stand in there."

oa_require_server
oa_require_display
if oa_port_in_use "$port"; then
    say "$settings is the untouched sample, and UDP port $port is already in use on this machine:" \
        "running the program against whatever listens there (no server started)."
    exec "$program"
fi

oa_start_server "$port" "$password" "Quillmark (make run)" "$build/server.log"
((oa_port == port)) || die "port $port was taken while the server started (it opened $oa_port); try again."
say "$settings is the untouched sample, so a local OpenArena server now stands where it points:" \
    "127.0.0.1:$port, rcon password \"$password\", bots: ${oa_bots[*]}."
say "to administer your own server, edit the [server] section of $settings (then make run uses it alone)."
say "close the program's window (or press Ctrl-C here) to stop the local server."
status=0
"$program" || status=$?
exit "$status"
