#!/usr/bin/env bash
# The demo behind `make demo`: a local OpenArena server with a few bots, and the program pointed at it.
#
#   tools/demo.sh [BUILD]     (BUILD: the build folder holding the program, "build" by default)
#
# The server (tools/oa-server.sh) runs on 127.0.0.1 only, at the first free UDP port from 27960 on, with a
# fresh rcon password. The program runs from a copy in BUILD/demo, next to a console.ini and a messages.txt
# written for that server. When the program ends, or on Ctrl-C, the server is stopped; its console output
# stays in BUILD/demo/server.log.
set -euo pipefail

build=${1:-build}
tool=demo
source "$(dirname "$0")/oa-server.sh"

[[ -x $build/quillmark ]] || die "no program at $build/quillmark: build it first (make build)."
oa_require_server
oa_require_display

demo=$build/demo
mkdir -p "$demo"
password=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
oa_start_server "$(oa_free_port_from 27960)" "$password" "Quillmark demo" "$demo/server.log"
port=$oa_port

crlf() { sed 's/$/\r/'; }
crlf >"$demo/console.ini" <<EOF
; Written by make demo for the local server it started (a new port and password each run).
[server]
IPAddress=127.0.0.1
port=$port
Password=$password

[console]
; palette index 0-15: 0 black, 2 green, 7 white, 10 light green, 15 bright white
backcolor=0
forecolor=10
FontName=Monospace
FontSize=10

[Server info settings]
sv_hostname=
g_motd=
sv_maxclients=
sv_pure=
sv_fps=
sv_allowDownload=

[Game]
g_gametype=
timelimit=
fraglimit=
capturelimit=
g_friendlyfire=
g_doWarmup=
bot_minplayers=

[Weapons]
g_rockets=
g_instantgib=
g_weaponrespawn=
g_weaponTeamRespawn=
g_quadfactor=
EOF
printf '"%s","%s"\r\n' "Welcome to the Quillmark demo server" "1" >"$demo/messages.txt"
# The program folder is the executable's folder: the program runs from a copy next to these files.
cp -f "$build/quillmark" "$demo/quillmark"

say "server on 127.0.0.1:$port, rcon password $password, bots: ${oa_bots[*]}"
say "program: $demo/quillmark (console.ini and messages.txt beside it; one broadcast a minute)"
say "try: type status or serverinfo in the console; Tools > :: User list; Server > :: Game"
say "close the program's window (or press Ctrl-C here) to stop the server."

status=0
"$demo/quillmark" || status=$?
if ((status != 0 && status != 130)); then
    say "the program ended with status $status (did it reach the display '${DISPLAY:-${WAYLAND_DISPLAY:-}}'?)"
fi
exit "$status"
