# A local OpenArena dedicated server for trying the program: sourced by demo.sh (make demo) and run.sh
# (make run), not run on its own.
#
# The server (Debian's openarena-server) runs from a temporary home folder, on 127.0.0.1 only, with a few
# bots; it announces itself nowhere. The caller sets `tool` (its name in messages) and calls
#   oa_require_server                        - the engine and game data are installed, or die
#   oa_require_display                       - a window can be shown, or die (no server is started)
#   oa_start_server PORT PASSWORD HOSTNAME LOG - starts it, waits for the bots; sets oa_port to the port it opened
# and stops it with oa_stop_server (also on exit: the EXIT trap is set by oa_start_server).

oa_engine=/usr/lib/ioquake3/ioq3ded
oa_gamedata=/usr/lib/openarena-server
oa_map=oa_dm1
oa_bots=(Angelyss Arachna Major Sarge)
# Every wait below is bounded: the server starts in well under a second on a small machine.
oa_start_limit_s=30
oa_server_pid=
oa_home=
oa_log=
oa_port=

say() { printf '%s: %s\n' "$tool" "$*"; }
die() { printf '%s: %s\n' "$tool" "$*" >&2; exit 1; }

oa_require_server() {
    [[ -x $oa_engine ]] || die "no OpenArena server at $oa_engine: install Debian's package openarena-server."
    [[ -d $oa_gamedata/baseoa ]] || die "no OpenArena game data in $oa_gamedata/baseoa (package openarena-server)."
}

# A window needs a display; with none there is nothing to show, so no server is started either. (A
# QT_QPA_PLATFORM the user chose, such as vnc, is left to Qt.)
oa_require_display() {
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
        die "the program's window needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set. Run it" \
            "from a desktop session (or under Xvfb, with DISPLAY set). No server was started."
    fi
}

# Whether something on this machine already uses a UDP port (IPv4 or IPv6, any address).
oa_port_in_use() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v port="$hex" 'FNR > 1 { n = split($2, a, ":"); if (a[n] == port) found = 1 } END { exit !found }' \
        /proc/net/udp /proc/net/udp6 2>/dev/null
}

# The first UDP port from $1 on that nothing uses (up to 1000 further).
oa_free_port_from() {
    local port=$1
    while oa_port_in_use "$port" && ((port < $1 + 1000)); do
        port=$((port + 1))
    done
    echo "$port"
}

# Stops the one server this script started, and nothing else: the pid is checked to still be that engine.
oa_stop_server() {
    local pid=$oa_server_pid
    oa_server_pid=
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null \
        && [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$(readlink -f "$oa_engine")" ]]; then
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
        say "server stopped (its console output: $oa_log)"
    fi
    [[ -n $oa_home ]] && rm -rf -- "$oa_home"
    oa_home=
}

# How many bots have entered the game so far.
oa_bots_in() {
    local count
    count=$(grep -c '^ClientBegin: ' "$oa_log" 2>/dev/null) || true
    echo "${count:-0}"
}

oa_start_server() {
    local port=$1 password=$2 hostname=$3
    oa_log=$4
    oa_home=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-oa.XXXXXX")
    trap oa_stop_server EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    mkdir -p "$oa_home/baseoa"
    {
        echo "// Written by tools/oa-server.sh for one run of a local server."
        echo "set rconpassword \"$password\""
        echo "set sv_hostname \"$hostname\""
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
        echo "map $oa_map"
        # Bots added within one server frame crowd each other out: two frames between two bots.
        for bot in "${oa_bots[@]}"; do printf 'addbot %s\nwait 2\n' "$bot"; done
    } >"$oa_home/baseoa/quillmark-local.cfg"

    : >"$oa_log" # there before the first look at it below
    # Its own session, so that a Ctrl-C in the terminal reaches the script and the program, and the server
    # is stopped by oa_stop_server in good order. IPv4 on 127.0.0.1 only (net_enabled 1), home in the
    # temporary folder.
    HOME=$oa_home setsid "$oa_engine" \
        +set dedicated 1 +set net_enabled 1 +set net_ip 127.0.0.1 +set net_port "$port" \
        +set com_basegame baseoa +set fs_basepath "$oa_gamedata" +set fs_homepath "$oa_home" \
        +set com_homepath quillmark-oa +set com_legacyprotocol 71 +set com_protocol 71 +set ttycon 0 \
        +exec quillmark-local.cfg </dev/null >"$oa_log" 2>&1 &
    oa_server_pid=$!

    say "starting the OpenArena server with ${#oa_bots[@]} bots (map $oa_map) ..."
    local deadline=$((SECONDS + oa_start_limit_s))
    until (($(oa_bots_in) >= ${#oa_bots[@]})); do
        if ! kill -0 "$oa_server_pid" 2>/dev/null; then
            oa_server_pid=
            tail -n 30 "$oa_log" >&2 || true
            die "the server ended during start-up; its console output is above and in $oa_log."
        fi
        ((SECONDS < deadline)) || { tail -n 30 "$oa_log" >&2; die "the bots were not in after ${oa_start_limit_s} s."; }
        sleep 0.2
    done

    # The port the server really opened: should another process have taken ours meanwhile, the server moves
    # on to the next one after a bind warning.
    oa_port=$(awk '/^Opening IP socket: 127\.0\.0\.1:/ { n = split($0, a, ":"); p = a[n] }
                   /^WARNING: NET_IPSocket/ { p = "" }
                   END { print p }' "$oa_log")
    [[ $oa_port =~ ^[0-9]+$ ]] || { tail -n 30 "$oa_log" >&2; die "the server opened no socket on 127.0.0.1."; }
}
