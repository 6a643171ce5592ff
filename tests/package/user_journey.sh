#!/usr/bin/env bash
# The journey of an installed client run by an ordinary user: no root, only
# the file capability the package gives the program (CAP_NET_ADMIN).
#
#   user_journey.sh PROGRAM_FOLDER BIN_FOLDER
#
# PROGRAM_FOLDER is an installed /opt/quillon whose maintainer script ran
# (tests/package/check.sh installs the package into a scratch root first);
# BIN_FOLDER holds the peers (validation-service, node-agent) of a build.
#
# In the journey's network (scripts/lib/netns.sh) a fresh uid, with no
# password entry, no group and no capability of its own, starts the program
# on a virtual display, the way a user who ticked 自动登录 and 自动加速 in
# the game edition does: it logs in, connects through a real OpenVPN node,
# routes the game's networks through the tunnel; a click on the connect button
# disconnects, and the session's end (SIGTERM) ends the program. Beforehand
# the adapter is made as pkexec makes it from the dial-mode window: the
# installer runs as root with PKEXEC_UID naming the user. Checked:
#
# - the program runs as the user with CAP_NET_ADMIN only, openvpn as the user
#   with no capability at all;
# - the game's servers go through the tunnel, everything else stays direct,
#   and after the disconnect nothing does; the table ends as it began;
# - every file the program wrote is under the user's XDG folders (settings,
#   cache, state, data; the runtime folder /run/user/UID is a private tmpfs
#   here, gone with the run);
# - the program folder is unchanged byte for byte, its capability included.
#
# The service's CA (the nodes' certificate authority, which a service ships
# in the program folder as ovpn-ca.crt) is this network's: it is put there
# before the program folder is recorded, and taken away at the end.
set -euo pipefail

program=$(realpath "$1")
bin=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
NS_VERBOSE=${NS_VERBOSE:-0}
source "$root/scripts/lib/netns.sh"
source "$root/scripts/lib/client.sh"

failures=0
fail() {
	echo "FAIL: $*" >&2
	failures=$((failures + 1))
}

qj_check_machine
for tool in Xvfb xwininfo setpriv getcap; do
	command -v "$tool" >/dev/null || { echo "missing: $tool (./scripts/deps installs it)" >&2; exit 1; }
done
[[ $(getcap "$program/quillon") == *"cap_net_admin=ep" ]] || { echo "$program/quillon lacks its capability" >&2; exit 1; }

# A uid nobody has: no password entry, no process.
uid=$((61000 + RANDOM % 3000))
while getent passwd "$uid" >/dev/null || pgrep -U "$uid" >/dev/null; do uid=$((uid + 1)); done
echo "== the user: uid $uid"

qj_topology_up "$bin"
home=$(mktemp -d "/tmp/$QJ_PREFIX-home-XXXXXX")
NS_PATHS+=("$home")
chown "$uid:$uid" "$home"
chmod 700 "$home"

# The settings of a user who ticked 自动登录 and 自动加速, in the game edition,
# where the user's settings live.
qj_seed_settings "$home/.config/quillon" demo_month month123 1 1 0 2
# The game's own program, named as the game window names it: the path the
# kernel shows as /proc/<pid>/exe. A Python client stands in for the game.
game_program=$(readlink -f /usr/bin/python3)
printf '[game/%s]\ngame.program=%s\n' "$QJ_GAME_ID" "$game_program" >>"$home/.config/quillon/user/demo_month/user.ini"
chown -R "$uid:$uid" "$home/.config"

cp "$QJ_CA" "$program/ovpn-ca.crt"
chmod 644 "$program/ovpn-ca.crt"
NS_PATHS+=("$program/ovpn-ca.crt")
# Every file's path, mode, owner and content, and the capabilities.
program_record() {
	(cd "$program" && find . -printf '%p %M %u:%g %s %l\n' | LC_ALL=C sort &&
		find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum && getcap -r .)
}
program_before=$(program_record)

echo "== the adapter, made as pkexec makes it for uid $uid"
ip netns exec "$QJ_CLIENT" env PKEXEC_UID="$uid" "$program/driver/ksvpninstall" install \
	"$program/driver/kestrunvpn.inf" kestrunvpn
owner=$(ip netns exec "$QJ_CLIENT" cat /sys/class/net/kestrunvpn/owner)
[[ $owner == "$uid" ]] || fail "the adapter belongs to '$owner'"

mkdir -p "$QJ_WORK/screen"
ns_bg "$QJ_CLIENT" "$QJ_WORK/xvfb.log" Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp
for _ in $(seq 100); do [[ -s $QJ_WORK/xvfb.log ]] && break; sleep 0.1; done
display=:$(head -1 "$QJ_WORK/xvfb.log")

table_before=$(ip -n "$QJ_CLIENT" route)
echo "== the program, as uid $uid, on display $display"
# A fresh environment as a session gives it; the runtime folder as logind
# makes it, private to this run. /dev/net/tun is open to everybody, as udev
# makes it on a desktop (Debian's rule: KERNEL=="tun", MODE="0666"); a
# machine without udev may have left it root's, so the run sees a node of
# the same device with the desktop's mode in its place.
ip netns exec "$QJ_CLIENT" env -i HOME="$home" USER="quillon-$uid" LOGNAME="quillon-$uid" DISPLAY="$display" \
	XDG_RUNTIME_DIR="/run/user/$uid" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
	unshare --mount sh -c 'mount -t tmpfs -o mode=755 journey /run/user && mkdir -m 700 "$XDG_RUNTIME_DIR" &&
		chown "$1:$1" "$XDG_RUNTIME_DIR" && mkdir -m 755 /run/user/.devices &&
		mknod -m 666 /run/user/.devices/tun c 10 200 && mount --bind /run/user/.devices/tun /dev/net/tun &&
		exec setpriv --reuid="$1" --regid="$1" --clear-groups --inh-caps=-all "$2"' \
	sh "$uid" "$program/quillon" >"$QJ_WORK/client.out" 2>&1 &
client=$!
NS_PIDS+=("$client")

# The program's and openvpn's ids and capabilities, as the kernel has them.
credentials() {  # PID
	awk '/^(Uid|Gid|Groups|CapInh|CapPrm|CapEff|CapAmb):/ { $1 = $1; printf "%s ", $0 }' "/proc/$1/status"
}
tunnel_routes() { qj_tunnel_routes | grep -v 'proto kernel' || true; }
wait_for() {  # SECONDS CONDITION...
	local tenths=$(($1 * 10))
	shift
	while ! "$@"; do
		((tenths-- > 0)) || return 1
		kill -0 "$client" 2>/dev/null || return 1
		sleep 0.1
	done
}
routes_through_tunnel() { [[ -n $(tunnel_routes) ]]; }
client_failed() {
	echo "--- the program's output:" >&2
	tail -40 "$QJ_WORK/client.out" >&2
}

if ! wait_for 120 routes_through_tunnel; then
	fail "no route went through the tunnel"
	client_failed
else
	echo "== connected"
	# CAP_NET_ADMIN is bit 12.
	expected="Uid: $uid $uid $uid $uid Gid: $uid $uid $uid $uid Groups: CapInh: 0000000000000000 CapPrm: 0000000000001000 CapEff: 0000000000001000 CapAmb: 0000000000000000 "
	[[ $(credentials "$client") == "$expected" ]] || fail "the program runs with: $(credentials "$client")"
	openvpn=$(pgrep -P "$client" -x openvpn || true)
	nothing="Uid: $uid $uid $uid $uid Gid: $uid $uid $uid $uid Groups: CapInh: 0000000000000000 CapPrm: 0000000000000000 CapEff: 0000000000000000 CapAmb: 0000000000000000 "
	if [[ -z $openvpn ]]; then
		fail "no openvpn runs under the program"
	else
		[[ $(credentials "$openvpn") == "$nothing" ]] || fail "openvpn runs with: $(credentials "$openvpn")"
		# The program itself is not dumpable (its capability), openvpn is:
		# a later start of the program, as the user, reads the token in its
		# environment to end it after a crash.
		[[ $(stat -c %u "/proc/$openvpn/environ") == "$uid" ]] || fail "openvpn's environment is not the user's to read"
	fi
	# The browser panel's page helper, the one program with the web engine,
	# runs without the program's capability.
	helper=$(pgrep -P "$client" -x quillon-web || true)
	if [[ -z $helper ]]; then
		fail "no page helper runs under the program"
	else
		[[ $(credentials "$helper") == "$nothing" ]] || fail "the page helper runs with: $(credentials "$helper")"
	fi
	# The browser panel's engine runs with its sandbox: the zygote that forks
	# its renderers, and they, in a user namespace of their own, the
	# renderers under a seccomp filter.
	sandboxed=$(pgrep -U "$uid" -f -- '--type=zygote --application-name' || true)
	[[ -n $sandboxed ]] || fail "no sandboxed web zygote runs"
	filtered=0
	for process in $sandboxed; do
		[[ $(readlink "/proc/$process/ns/user") != "$(readlink "/proc/$client/ns/user")" ]] ||
			fail "the web engine's process $process shares the program's user namespace"
		[[ $(awk '/^Seccomp:/ { print $2 }' "/proc/$process/status") == 2 ]] && filtered=$((filtered + 1))
	done
	[[ $filtered -gt 0 ]] || fail "no web renderer runs under a seccomp filter"
	[[ -s $home/.local/state/quillon/user/route.journal ]] || fail "no route journal in the user's state folder"
	[[ $(qj_route_dev "$QJ_GAME_IP") == kestrunvpn ]] || fail "the game's server goes by $(qj_route_dev "$QJ_GAME_IP")"
	answer=$(qj_exchange "$QJ_CLIENT" "$QJ_GAME_IP" || true)
	[[ $answer == "echo $QJ_GAME_IP from 10.70."* ]] || fail "the game's server answered '$answer' through the tunnel"
	[[ $(qj_route_dev "$QJ_INTERNET_IP") == lan0 ]] || fail "the internet goes by $(qj_route_dev "$QJ_INTERNET_IP")"
	answer=$(qj_exchange "$QJ_CLIENT" "$QJ_INTERNET_IP" || true)
	[[ $answer == "echo $QJ_INTERNET_IP from 10.60.0.2 hello" ]] || fail "the internet answered '$answer'"

	echo "== the game talks to a server the shipped data does not list"
	# Run as the user, as a game is; the program reads its sockets through the
	# kernel's socket list and its /proc entries, with no more than its capability.
	ip netns exec "$QJ_CLIENT" setpriv --reuid="$uid" --regid="$uid" --clear-groups "$game_program" -c '
import socket, sys, time
with socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=3) as s:
    time.sleep(60)
' "$QJ_UNLISTED_GAME_IP" "$QJ_ECHO_PORT" &
	game=$!
	NS_PIDS+=("$game")
	learned() { [[ $(qj_route_dev "$QJ_UNLISTED_GAME_IP") == kestrunvpn ]]; }
	wait_for 10 learned || fail "the game's server $QJ_UNLISTED_GAME_IP goes by $(qj_route_dev "$QJ_UNLISTED_GAME_IP")"
	kill "$game" 2>/dev/null || true
	wait "$game" 2>/dev/null || true

	echo "== disconnect (a click on the connect button)"
	no_tunnel_routes() { [[ -z $(tunnel_routes) ]]; }
	# The connect button ignores clicks while the worker finishes; it is
	# clicked again until the routes go.
	for _ in 1 2 3; do
		qj_click_connect "$display"
		wait_for 15 no_tunnel_routes && break
	done
	no_tunnel_routes || fail "the tunnel's routes stayed after the disconnect: $(tunnel_routes)"
	[[ $(qj_route_dev "$QJ_GAME_IP") == lan0 ]] || fail "after the disconnect the game's server goes by $(qj_route_dev "$QJ_GAME_IP")"
	[[ -z $(ip -n "$QJ_CLIENT" -o -4 addr show dev kestrunvpn) ]] || fail "the adapter kept an address"
	# The learned server went into the cache in the user's data folder and,
	# after the disconnect, to the service.
	reported() { grep -q "stored: $QJ_UNLISTED_GAME_IP (game $QJ_GAME_ID)" "$QJ_WORK/service.log"; }
	wait_for 20 reported || fail "the service did not receive the learned server"
fi

echo "== exit (the session ends)"
kill -TERM "$client" 2>/dev/null || true
for _ in $(seq 300); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$client" 2>/dev/null; then
	fail "the program did not end within 30 s"
	client_failed
fi
wait "$client" 2>/dev/null || true
# Nothing it started outlives it: the page helper, the web engine's sandboxed
# processes, openvpn.
for _ in $(seq 100); do [[ -z $(pgrep -U "$uid" || true) ]] && break; sleep 0.1; done
left=$(pgrep -a -U "$uid" || true)
[[ -z $left ]] || fail "processes of uid $uid outlived the program: $left"
table_after=$(ip -n "$QJ_CLIENT" route)
[[ $table_after == "$table_before" ]] || fail "the routing table differs from the one before:
$(diff <(echo "$table_before") <(echo "$table_after"))"

echo "== what the program wrote"
(cd "$home" && find . -type f | LC_ALL=C sort | sed 's|^\./|  ~/|')
xdg_folders=("$home/.config" "$home/.cache" "$home/.local/state" "$home/.local/share")
elsewhere=$({ find / -xdev \( -path /proc -o -path /sys \) -prune -o -user "$uid" -print 2>/dev/null
	find /dev/shm /run -xdev -user "$uid" 2>/dev/null; } | sort -u |
	grep -vxF -e "$home" -e "$home/.local" | grep -vF "${xdg_folders[@]/#/-e}" || true)
[[ -z $elsewhere ]] || fail "files of uid $uid outside its XDG folders:
$elsewhere"
for file in .config/quillon/user/demo_month/user.ini .config/quillon/user/login.key .cache/quillon/servergame.ini \
	.local/share/quillon/game.db; do
	[[ -e $home/$file ]] || fail "no $file in the user's folders"
done
grep -q '^login.password=month123$' "$home/.config/quillon/user/demo_month/user.ini" &&
	fail "the password stayed in clear in the user's settings"
program_after=$(program_record)
[[ $program_after == "$program_before" ]] || fail "the program folder changed:
$(diff <(echo "$program_before") <(echo "$program_after"))"

if [[ $failures -ne 0 ]]; then
	echo "user journey: $failures failure(s)" >&2
	exit 1
fi
echo "user journey: passed"
