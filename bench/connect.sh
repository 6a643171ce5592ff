#!/usr/bin/env bash
# A whole connect against its floor. The program: from the click on the
# connect button (the controller's first step) to the connected look, which
# the window takes once the last route through the tunnel is in the table
# (timestamps of the program's debug log). The floor, the same steps by hand:
# bare openvpn with the program's template up to "Initialization Sequence
# Completed", then `ip -batch` of the same routes (the node's host route and
# the ranges of hg.rut through the tunnel). A second floor adds the one step
# of the program that the first leaves out: the service's VPN login, sent by
# hand with curl (the same compressed form, prepared before the clock starts);
# the service spends most of it checking the password hash. The program dials OpenVPN (模式三,
# as a user who chose it in the dial-mode window and installed the adapter
# there), the floor's protocol; with 自动 it would first try the other modes. Each run builds the journey's
# network afresh (scripts/lib/netns.sh); prints every run and the medians.
#
#   bench/connect.sh BUILD_FOLDER [RUNS]
#
# BUILD_FOLDER holds a build of the program folder and the peers
# (validation-service, node-agent, delay_line). Needs root, openvpn, nft and python3.
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for file in "$build/program/quillon" "$build/bin/validation-service" "$build/bin/node-agent" "$build/bin/delay_line"; do
	[[ -e $file ]] || { echo "no $file: build the program and the peers first" >&2; exit 2; }
done
results=$(mktemp /tmp/connect-bench-XXXXXX)
trap 'rm -f "$results"' EXIT

milliseconds_and_text() {  # each log line as milliseconds of the day and its message
	awk -F'\t' '{ split($1, t, /[ :.]/); print ((t[2] * 60 + t[3]) * 60 + t[4]) * 1000 + t[5], $4 }'
}

milliseconds() {  # the log's "YYYY-MM-DD HH:MM:SS.mmm" as milliseconds of the day
	awk -F'[ :.]' '{ print (($2 * 60 + $3) * 60 + $4) * 1000 + $5 }'
}

one_run() {  # N
	QJ_PREFIX=qjb-$$-$1
	NS_VERBOSE=0
	source "$source_dir/scripts/lib/netns.sh"
	source "$source_dir/scripts/lib/client.sh"
	qj_topology_up "$build/bin" >/dev/null
	qj_client_folder "$build/program" demo_month month123 0 1 3

	ip netns exec "$QJ_CLIENT" "$QJ_PROGRAM/driver/ksvpninstall" install "$QJ_PROGRAM/driver/kestrunvpn.inf" kestrunvpn
	# The program, started the way a user who ticked 自动加速 starts it.
	qj_client_start QT_QPA_PLATFORM=offscreen
	ns_wait_for "$QJ_LOG" "quillon.ui_main	look: 2" 90 >/dev/null
	local click connected
	# The click's first traces: the working look and the node's host route,
	# whichever the log holds first (the look reaches the window a little later).
	click=$(grep -E 'quillon.ui_main	(look: 1|Add route for remote server)' "$QJ_LOG" | head -2 | milliseconds | sort -n | head -1)
	connected=$(grep -m1 'quillon.ui_main	look: 2' "$QJ_LOG" | milliseconds)
	echo "program $((connected - click)) ms ($(ip -n "$QJ_CLIENT" route show dev kestrunvpn | grep -vc 'proto kernel') routes through the tunnel)"
	local node file gateway
	node=$(sed -n 's/^server.servip=//p' "$QJ_PROGRAM/user/demo_month/user.ini")
	file=$( [[ $node == "$QJ_NODE1_IP" ]] && echo hg.rut || echo rb.rut )
	gateway=$( [[ $node == "$QJ_NODE1_IP" ]] && echo 10.67.8.1 || echo 10.67.9.1 )
	# Where the program's time goes, from its log.
	grep -E 'quillon.ui_main	(look: [12]|Add route for remote server|dialerr)' "$QJ_LOG" | milliseconds_and_text |
		awk -v t0="$click" '{ $1 = "  +" ($1 - t0) " ms"; print }' >&2
	qj_client_stop

	# The floor, against the node the program chose, with its region file.
	qj_bare_openvpn_config "$node"
	{
		echo "route add $node/32 via 10.60.0.1 metric 100"
		python3 -c '
import ipaddress, sys
for line in open(sys.argv[1]):
    parts = line.strip().split(",")
    if len(parts) >= 2:
        net = ipaddress.ip_network(parts[0] + "/" + parts[1], strict=False)
        print(f"route add {net} via " + sys.argv[2] + " dev tun0 metric 100")
' "$QJ_PROGRAM/$file" "$gateway"
	} >"$QJ_WORK/routes.batch"
	python3 -c '
import sys, zlib
form = "act=VPNLogin&usr=demo_month&pw=month123&vpnServerIp=" + sys.argv[1] + \
    "&vpnType=1&clientVersion=&clientType=1&disksn=bench&game=&lanIp=10.60.0.2\0"
sys.stdout.buffer.write(zlib.compress(form.encode()))
' "$node" >"$QJ_WORK/vpnlogin.z"
	local started ended reply
	started=$(date +%s%N)
	ip netns exec "$QJ_CLIENT" curl -sS --data-binary @"$QJ_WORK/vpnlogin.z" -H 'Content-Type:' -H 'Expect:' \
		-o "$QJ_WORK/vpnlogin.reply" "http://$QJ_SERVICE_IP/kzr_validate/server"
	ended=$(date +%s%N)
	reply=$(python3 -c 'import sys, zlib; print(zlib.decompress(open(sys.argv[1], "rb").read()).decode("gbk"))' \
		"$QJ_WORK/vpnlogin.reply")
	[[ $reply == *'"err":1'* ]] || { echo "the VPN login by hand was refused: $reply" >&2; exit 1; }
	echo "login $(((ended - started) / 1000000)) ms (the VPN login by hand)"
	started=$(date +%s%N)
	qj_bare_openvpn_up
	ip -n "$QJ_CLIENT" -batch "$QJ_WORK/routes.batch"
	ended=$(date +%s%N)
	echo "floor $(((ended - started) / 1000000)) ms ($(wc -l <"$QJ_WORK/routes.batch") routes)"
	kill "$BARE_PID"
	wait "$BARE_PID" 2>/dev/null || true
	ip -n "$QJ_CLIENT" link del tun0 2>/dev/null || true
}

for run in $(seq "$runs"); do
	(one_run "$run") | tee -a "$results"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
program=$(awk '$1 == "program" { print $2 }' "$results" | median)
floor=$(awk '$1 == "floor" { print $2 }' "$results" | median)
with_login=$(awk '$1 == "login" { l = $2 } $1 == "floor" { print $2 + l }' "$results" | median)
ratio() { awk -v p="$1" -v f="$2" 'BEGIN { printf "%.2f", p / f }'; }
echo "median of $runs: program ${program} ms, floor ${floor} ms (ratio $(ratio "$program" "$floor")), floor with the VPN login ${with_login} ms (ratio $(ratio "$program" "$with_login"))"
