#!/usr/bin/env bash
# End-to-end run of kivlo under the real F6FBB bulletin board (Debian's xfbbd).
#
# Usage: tests/bbs/run.sh [--keep] [BUILD_DIR]
#
# From .ci/run, after the build into ./build, as root:  bash tests/bbs/run.sh
#
# Lays out a throw-away BBS in a temporary folder (nothing under /etc changes),
# registers BUILD_DIR/kivlo as its server KIVLO, starts xfbbd headless with a
# telnet port on 127.0.0.1, and a second BBS in remote/ of the same folder that
# forwards to the first by telnet on 127.0.0.1, and lets scripted users
# (bbs_user.py) send requests and read the replies back, at home on either
# BBS. Prints one line per case and "N passed, N failed"; exits 0 only when
# every case passed. With --keep the folder stays for inspection and its path
# is printed.
set -u

keep=0
build=build
for arg in "$@"; do
    case $arg in
        --keep) keep=1 ;;
        -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "run.sh: unknown option $arg" >&2; exit 2 ;;
        *) build=$arg ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
case $build in
    /*) ;;
    *) build=$top/$build ;;
esac

bbs_call=QQ0BBS
bbs_area=.#TST.EU
remote_call=QQ0RMT
remote_area=.#NRW.DEU.EU
server=KIVLO
pid=
remote_pid=
child=
work=

# A setup step that fails is reported as a failed case, so the closing line
# always comes.
fail_setup() {
    echo "FAIL  BBS set-up: $*"
    local log
    for log in "$work/xfbbd.log" "$work/xfbbd-init.log" "$work/remote/xfbbd.log" \
        "$work/remote/xfbbd-init.log"; do
        if [ -n "$work" ] && [ -s "$log" ]; then
            echo "      last lines of $log:" >&2
            tail -c 1500 "$log" | tr -d '\000' | sed 's/^/        /' >&2
            echo >&2
            break
        fi
    done
    echo "0 passed, 1 failed"
    exit 1
}

# stop_daemon PIDVAR stops the xfbbd whose pid is in the variable named
# PIDVAR, and empties that variable.
stop_daemon() {
    local var=$1
    local daemon=${!var}
    [ -n "$daemon" ] || return 0
    # xfbbd runs in a process group of its own, so a server it started is
    # stopped with it. SIGTERM stops it cleanly within a few seconds.
    local target=$daemon
    [ "$(awk '{ print $5 }' "/proc/$daemon/stat" 2>/dev/null)" = "$daemon" ] && target=-$daemon
    kill -TERM -- "$target" 2>/dev/null
    local i
    for i in $(seq 1 100); do
        kill -0 "$daemon" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$daemon" 2>/dev/null; then
        echo "xfbbd (pid $daemon) ignored SIGTERM for 10 s; killing it" >&2
        kill -KILL -- "$target" 2>/dev/null
    fi
    wait "$daemon" 2>/dev/null
    printf -v "$var" '%s' ''
}

# A step that may take a while runs in the background and is waited for, so
# that a signal to this script takes effect at once and the trap stops the
# step as well. timeout puts the step in a process group of its own and passes
# a SIGTERM on to the whole group.
# Usage: bounded SECONDS INPUT OUTPUT COMMAND...; OUTPUT - keeps this script's.
bounded() {
    local seconds=$1 input=$2 output=$3
    shift 3
    if [ "$output" = - ]; then
        timeout "$seconds" "$@" < "$input" &
    else
        timeout "$seconds" "$@" < "$input" > "$output" 2>&1 &
    fi
    child=$!
    wait "$child"
    local status=$?
    child=
    return "$status"
}

cleanup() {
    # A second Ctrl-C must not cut the clean-up short.
    trap '' INT TERM HUP
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null
        wait "$child" 2>/dev/null
        child=
    fi
    stop_daemon pid
    stop_daemon remote_pid
    if [ -n "$work" ] && [ -d "$work" ]; then
        if [ "$keep" = 1 ]; then
            echo "BBS folder kept: $work"
        else
            rm -rf -- "$work"
        fi
    fi
}
trap cleanup EXIT
trap 'echo "run.sh: interrupted" >&2; exit 130' INT
trap 'echo "run.sh: stopped by a signal" >&2; exit 143' TERM HUP

for program in kivlo dxdb dx; do
    [ -x "$build/$program" ] || fail_setup "$build/$program is missing; build first"
done
[ -x "$build/import_model" ] \
    || fail_setup "$build/import_model is missing; build with -DKIVLO_TESTS=ON first"

# A short folder name: kivlo uses at most 79 characters of a path.
work=$(mktemp -d /tmp/kbbs.XXXXXX) || { work=; fail_setup "mktemp failed"; }

# Debian packages this run needs: the BBS itself, python3 for the users, and strace.
apt_updated=0
install_package() {
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine may still be running its own apt at boot: wait for its locks.
    if [ "$apt_updated" = 0 ]; then
        bounded 300 /dev/null "$work/apt.log" apt-get update -qq -o DPkg::Lock::Timeout=120 \
            || fail_setup "apt-get update failed: $(tail -n 3 "$work/apt.log")"
        apt_updated=1
    fi
    bounded 600 /dev/null "$work/apt.log" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$@" \
        || fail_setup "apt-get install $* failed: $(tail -n 3 "$work/apt.log")"
}
xfbbd=$(command -v xfbbd || echo /usr/sbin/xfbbd)
[ -x "$xfbbd" ] || { install_package fbb; xfbbd=/usr/sbin/xfbbd; }
[ -x "$xfbbd" ] || fail_setup "xfbbd not found after installing fbb"
python=$(command -v python3 || true)
[ -n "$python" ] || { install_package python3; python=/usr/bin/python3; }
[ -x "$python" ] || fail_setup "python3 not found after installing it"
# strace kills a kivlo run half-way through its reply, as the OOM killer would.
command -v strace > /dev/null || install_package strace
command -v strace > /dev/null || fail_setup "strace not found after installing it"
[ -d /etc/ax25/fbb/lang ] || fail_setup "/etc/ax25/fbb/lang is missing (is fbb installed whole?)"

# Drive C of every kivlo and dx run here, whose c:\fbb\kivlo.cfg is the first place searched,
# is a folder of the run's own, so that an installed /etc/ax25/fbb/kivlo.cfg is never read.
mkdir -p "$work/drive-c"
export KIVLO_DRIVE_C=$work/drive-c

free_port() {
    "$python" -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}
port=$(free_port) || fail_setup "no free port"
remote_port=$(free_port) || fail_setup "no free port"
[ "$port" != "$remote_port" ] || remote_port=$(free_port) || fail_setup "no free port"

# --- a BBS's folders and configuration ---------------------------------------
# lay_out_bbs DIR CALL AREA PORT NEIGHBOUR NEIGHBOUR_AREA NEIGHBOUR_PORT lays
# out in DIR a BBS whose call is CALL (its hierarchical address CALL AREA),
# listening on 127.0.0.1:PORT, that forwards to the BBS NEIGHBOUR by telnet to
# 127.0.0.1:NEIGHBOUR_PORT, and sets its data files up. The server KIVLO is
# declared on both; only ours has the program.
lay_out_bbs() {
    local dir=$1 call=$2 area=$3 bbs_port=$4 neighbour=$5 neighbour_area=$6 neighbour_port=$7
    mkdir -p "$dir"/{conf,data/wp,data/sat,fbbdos/yapp,docs,pg,fdir,sdir,tdir} || return 1
    local i
    for i in 0 1 2 3 4 5 6 7 8 9; do
        mkdir -p "$dir/mail/mail$i" "$dir/binmail/mail$i" || return 1
    done
    # Language texts, help and the other system files come from the package;
    # the files that say who may connect and where are the run's own.
    cp -r /etc/ax25/fbb/. "$dir/conf/" || return 1
    rm -f "$dir/conf/port.sys.sample"

    cat > "$dir/conf/port.sys" <<EOF
# One telnet port on loopback (interface 9, Linux).
  1      1
 1   9   127.0.0.1   $bbs_port
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq
  0   0    0   0      0     0     0     0      00/01   ----  File-fwd.
  1   4    1   0      250   2     1     10     00/60   TU    Telnet
EOF
    # Logins from loopback need no password.
    printf '127.0.0.1 +\n' > "$dir/conf/passwd.sys"
    # One neighbour, reached by telnet on port A, for the private mail to its
    # call and to its area. The V line answers its "Callsign : " prompt.
    cat > "$dir/conf/forward.sys" <<EOF
A $neighbour
P A
C C $neighbour 127.0.0.1 $neighbour_port
V $call\$W
B $neighbour
H *$neighbour_area
-----------
EOF
    { printf '01 %s\n' "$neighbour"; for i in $(seq 2 80); do printf '%02d \n' "$i"; done; } \
        > "$dir/conf/bbs.sys"

    # "security = 8 ...": every user has the right to start forwarding (FW),
    # so that a test sends the mail at once instead of at the next hour.
    cat > "$dir/fbb.conf" <<EOF
version = FBB7.0.11
callsign = $call$area
ssid = 0
qraloc = JN03QL
city = Testville
name = Sysop
sysop = QQ0SYS
$(for i in $(seq -w 1 32); do printf 'server = SRV%s srv%s stand-in server\n' "$i" "$i"; done)
server = IMPORT import Does nothing: a message to it makes the BBS read its import file
server = $server kivlo DX information server
data = $dir/data
config = $dir/conf
messages = $dir/mail
compressed = $dir/binmail
fbbdos = *,*,$dir/fbbdos,*,*,*,*,*
yapp = $dir/fbbdos/yapp
docs = $dir/docs
pg = $dir/pg
fdir = $dir/fdir
sdir = $dir/sdir
tdir = $dir/tdir
import = $dir/mail/mail.in
logs = OK
test = NO
fbbfwd = OK 160
fbbcomp = OK 3
askinfo = NO
mask = 3616
security = 8 4 59
warning = 255
housekeeping = 99
timeout = 10 20
maxdownload = 0 0
localtime = 0
beacon = 8
scroll = 1500 1500 1500
fwdheader = [\$c] \$\$:\$R
maxbids = 30000
lifetime = 30
zipcode = 00000
EOF

    # xfbbd asks "Creating file ... (Y/N) ?" on stdin for each missing data
    # file, and takes each answer with one read of up to 256 bytes: a file of
    # Y lines then answers 128 lines a question. 64 KiB answer 256 questions.
    yes Y 2>/dev/null | head -n 32768 > "$dir/yes.txt"
    # Its exit status tells nothing (2 after a good set-up, 0 after a missing
    # folder), so the log's closing words and the message index decide.
    cd "$dir" || return 1
    bounded 60 "$dir/yes.txt" "$dir/xfbbd-init.log" env "FBBCONF=$dir/fbb.conf" "$xfbbd" -i -v
    cd "$top" || return 1
    grep -aq "Set-up complete" "$dir/xfbbd-init.log" && [ -s "$dir/data/dirmes.sys" ]
}

# start_bbs DIR PORT PIDVAR starts the BBS laid out in DIR, sets the variable
# named PIDVAR to its pid, and waits until it listens on 127.0.0.1:PORT.
start_bbs() {
    local dir=$1 bbs_port=$2 var=$3
    cd "$dir" || fail_setup "cannot enter $dir"
    FBBCONF=$dir/fbb.conf KIVLO_DRIVE_C=$work/drive-c setsid "$xfbbd" -n -v < "$dir/yes.txt" \
        > "$dir/xfbbd.log" 2>&1 &
    printf -v "$var" '%s' "$!"
    cd "$top" || fail_setup "cannot return to $top"
    # Listening is read from /proc/net/tcp, so no probe connection reaches the BBS.
    local listen_entry i
    listen_entry=$(printf '0100007F:%04X' "$bbs_port")
    for i in $(seq 1 150); do
        if ! kill -0 "${!var}" 2>/dev/null; then
            printf -v "$var" '%s' ''
            fail_setup "xfbbd in $dir ended at start"
        fi
        if awk -v want="$listen_entry" '$2 == want && $4 == "0A" { found = 1 } END { exit !found }' \
            /proc/net/tcp; then
            return 0
        fi
        sleep 0.1
    done
    fail_setup "xfbbd in $dir did not listen on 127.0.0.1:$bbs_port within 15 s"
}

# Ours, with the server, and in remote/ the BBS that forwards to it.
lay_out_bbs "$work" "$bbs_call" "$bbs_area" "$port" "$remote_call" "$remote_area" "$remote_port" \
    || fail_setup "xfbbd -i did not set up the BBS (see $work/xfbbd-init.log)"
lay_out_bbs "$work/remote" "$remote_call" "$remote_area" "$remote_port" "$bbs_call" "$bbs_area" "$port" \
    || fail_setup "xfbbd -i did not set up the remote BBS (see $work/remote/xfbbd-init.log)"
mkdir -p "$work/replay"

# --- the server and its database --------------------------------------------
# --long-calls stores a call sign of more than 7 characters (3B8/OK1BIL) under its first 7.
"$build/dxdb" build --long-calls "$here/dx-source.txt" "$work/db" > "$work/dxdb.log" 2>&1 \
    || fail_setup "dxdb build failed: $(head -c 300 "$work/dxdb.log")"
[ -s "$work/db/dx.dat" ] || fail_setup "dxdb build wrote no dx.dat"
# The same database with its last record cut in half: a lookup that reaches it
# ends kivlo with a fatal error part-way through its reply.
cp -r "$work/db" "$work/baddb"
size=$(stat -c %s "$work/baddb/dx.dat")
truncate -s $((size - 80)) "$work/baddb/dx.dat"

ln -s "$build/kivlo" "$work/sdir/kivlo"
# The server IMPORT does nothing: a message to it makes the BBS read its import file at once.
printf '#!/bin/sh\nexit 0\n' > "$work/sdir/import"
chmod 755 "$work/sdir/import"
printf '%s\r\n%s\r\n%s\r\n%s\r\n' "$work/db" "$work/mail/mail.in" "$bbs_call" "$server" \
    > "$work/sdir/kivlo.cfg"

# dx as the PG program DX; it finds its kivlo.cfg as \kivlo.cfg on the run's own drive C.
ln -s "$build/dx" "$work/pg/dx"
printf '%s\r\n' "$work/db" > "$work/drive-c/kivlo.cfg"

# --- the daemons -------------------------------------------------------------
start_bbs "$work" "$port" pid
start_bbs "$work/remote" "$remote_port" remote_pid

# --- the users ---------------------------------------------------------------
bounded 150 /dev/null - "$python" -u "$here/bbs_user.py" --port "$port" --work "$work" \
    --kivlo "$build/kivlo" --source "$here/dx-source.txt" \
    --import-model "$build/import_model" \
    --db "$work/db" --bad-db "$work/baddb" \
    --remote-port "$remote_port" --remote-work "$work/remote"
status=$?
if [ "$status" -eq 124 ]; then
    echo "FAIL  the scripted users did not finish within 150 s"
    echo "0 passed, 1 failed"
fi
exit "$status"
