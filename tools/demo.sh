#!/usr/bin/env bash
# The demo behind `make demo`: a local OpenArena server with a few bots, and the program pointed at it.
#
#   tools/demo.sh [BUILD]     (BUILD: the build folder holding the program, "build" by default)
#
# The server (Debian's openarena-server) runs from a temporary home folder, on 127.0.0.1 only, at the first
# free UDP port from 27960 on; it announces itself nowhere. The program runs from a copy in BUILD/demo, next
# to a console.ini and a messages.txt written for that server. When the program ends, or on Ctrl-C, the
# server is stopped; its console output stays in BUILD/demo/server.log.
set -euo pipefail

build=${1:-build}
engine=/usr/lib/ioquake3/ioq3ded
gamedata=/usr/lib/openarena-server
map=oa_dm1
bots=(Angelyss Arachna Major Sarge)
# Every wait below is bounded: the server starts in well under a second on a small machine.
start_limit_s=30

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

[[ -x $build/quillmark ]] || die "no program at $build/quillmark: build it first (make build)."
[[ -x $engine ]] || die "no OpenArena server at $engine: install Debian's package openarena-server."
[[ -d $gamedata/baseoa ]] || die "no OpenArena game data in $gamedata/baseoa (package openarena-server)."

# A window needs a display; with none there is nothing to show, so no server is started either. (A
# QT_QPA_PLATFORM the user chose, such as vnc, is left to Qt.)
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    die "the demo opens the program's window and needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is" \
        "set. Run it from a desktop session (or under Xvfb, with DISPLAY set). No server was started."
fi

demo=$build/demo
mkdir -p "$demo"
log=$demo/server.log
home=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-demo.XXXXXX")
server_pid=

# Stops the one server this script started, and nothing else: the pid is checked to still be that engine.
stop_server() {
    local pid=$server_pid
    server_pid=
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null \
        && [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$(readlink -f "$engine")" ]]; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            say "the server did not end within 5 s of SIGTERM; killing it"
            kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
        say "server stopped (its console output: $log)"
    fi
    rm -rf -- "$home"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Whether something on this machine already uses a UDP port (IPv4 or IPv6, any address).
port_in_use() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v port="$hex" 'FNR > 1 { n = split($2, a, ":"); if (a[n] == port) found = 1 } END { exit !found }' \
        /proc/net/udp /proc/net/udp6 2>/dev/null
}

port=27960
while port_in_use "$port" && ((port < 28960)); do
    port=$((port + 1))
done

password=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')

mkdir -p "$home/baseoa"
{
    echo "// Written by tools/demo.sh for one run of the demo server."
    echo "set rconpassword \"$password\""
    echo "set sv_hostname \"Quillmark demo\""
    echo "set g_motd \"A local server for trying Quillmark\""
    echo "set sv_maxclients 12"
    echo "set g_gametype 0"
    # No limits: the match would otherwise end and the map restart while the user looks around.
    echo "set fraglimit 0"
    echo "set timelimit 0"
    echo "set bot_enable 1"
    echo "set bot_nochat 1"
    echo "set sv_allowDownload 0"
    for i in 1 2 3 4 5; do echo "set sv_master$i \"\""; done
    echo "map $map"
    # Bots added within one server frame crowd each other out: two frames between two bots.
    for bot in "${bots[@]}"; do printf 'addbot %s\nwait 2\n' "$bot"; done
} >"$home/baseoa/quillmark-demo.cfg"

# Its own session, so that a Ctrl-C in the terminal reaches this script and the program, and the server is
# stopped by stop_server in good order. IPv4 on 127.0.0.1 only (net_enabled 1), home in the temporary folder.
HOME=$home setsid "$engine" \
    +set dedicated 1 +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port "$port" \
    +set com_basegame baseoa +set fs_basepath "$gamedata" +set fs_homepath "$home" +set com_homepath quillmark-oa \
    +set com_legacyprotocol 71 +set com_protocol 71 +set ttycon 0 \
    +exec quillmark-demo.cfg </dev/null >"$log" 2>&1 &
server_pid=$!

say "starting the OpenArena server with ${#bots[@]} bots (map $map) ..."
deadline=$((SECONDS + start_limit_s))
until (($(grep -c '^ClientBegin: ' "$log" || true) >= ${#bots[@]})); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
        server_pid=
        tail -n 30 "$log" >&2 || true
        die "the server ended during start-up; its console output is above and in $log."
    fi
    ((SECONDS < deadline)) || { tail -n 30 "$log" >&2; die "the bots were not in after ${start_limit_s} s."; }
    sleep 0.2
done

# The port the server really opened: should another process have taken ours meanwhile, the server moves on
# to the next one after a bind warning.
port=$(awk '/^Opening IP socket: 127\.0\.0\.1:/ { n = split($0, a, ":"); p = a[n] }
            /^WARNING: NET_IPSocket/ { p = "" }
            END { print p }' "$log")
[[ $port =~ ^[0-9]+$ ]] || { tail -n 30 "$log" >&2; die "the server opened no socket on 127.0.0.1."; }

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

say "server on 127.0.0.1:$port, rcon password $password, bots: ${bots[*]}"
say "program: $demo/quillmark (console.ini and messages.txt beside it; one broadcast a minute)"
say "try: type status or serverinfo in the console; Tools > :: User list; Server > :: Game"
say "close the program's window (or press Ctrl-C here) to stop the server."

status=0
"$demo/quillmark" || status=$?
if ((status != 0 && status != 130)); then
    say "the program ended with status $status (did it reach the display '${DISPLAY:-${WAYLAND_DISPLAY:-}}'?)"
fi
exit "$status"
