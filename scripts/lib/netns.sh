# The journey's network, shared by scripts/demo, the end-to-end suite and
# bench/connect.sh. Source it, then call qj_topology_up. Every namespace name
# carries the prefix of this run, so runs never collide. ns_cleanup runs on
# exit, however the script ends (Ctrl+C and SIGTERM included): it ends every
# process the run started and removes every namespace and file it made.
#
#   ┌─────────────────────────┐     ┌─────────────────────────────────┐
#   │ $QJ_CLIENT              │     │ $QJ_WAN (the local network)     │
#   │ lan0 10.60.0.2/24 ──────┼─────┼─ lan1 10.60.0.1, .10-.14/24     │
#   │ default via 10.60.0.1,  │     │ validation service, port 80     │
#   │   metric 100            │     │ "internet" 203.0.113.80 (echo)  │
#   │ quillon, kestrunvpn     │     │ up1 10.61.1.1    up2 10.61.2.1  │
#   └─────────────────────────┘     └──────┬──────────────────┬───────┘
#                                          │                  │
#   ┌──────────────────────────────────────┴─┐  ┌─────────────┴──────────────────────┐
#   │ $QJ_NODE1: 韩国电信1                   │  │ $QJ_NODE2: 日本电信1               │
#   │ wan0 10.61.1.11 (电信), .21 (网通)     │  │ wan0 10.61.2.12 (电信), .22 (网通) │
#   │ openvpn UDP 8000, node agent UDP 53    │  │ openvpn UDP 8000, node agent UDP 53│
#   │ tunnel 10.67.8.1/24                    │  │ tunnel 10.67.9.1/24                │
#   │ forwards and masquerades; g1 10.70.1.1 │  │ forwards and masquerades;          │
#   │                                        │  │ g2 10.70.2.1                       │
#   └──────────────────┬─────────────────────┘  └─────────────┬──────────────────────┘
#   ┌──────────────────┴──────────────────────────────────────┴──────────────────────┐
#   │ $QJ_GAMES: g1 10.70.1.2, g2 10.70.2.2; echo listeners on 185.12.214.20         │
#   │ (坦克世界, of the shipped game data), 1.11.0.10 (hg.rut), 1.0.16.10 (rb.rut):  │
#   │ reachable only through a node                                                  │
#   │ 198.51.100.30, a server of 坦克世界 the shipped data does not list: through    │
#   │ a node, and straight from the local network over dl1 10.79.0.2, the far end    │
#   │ of a delay line (dl0 10.79.0.1 in $QJ_WAN) that holds each packet towards it   │
#   │ for $QJ_DIRECT_DELAY_MS                                                        │
#   └────────────────────────────────────────────────────────────────────────────────┘

QJ_PREFIX=${QJ_PREFIX:-qj-$$}
QJ_CLIENT=$QJ_PREFIX-client
QJ_WAN=$QJ_PREFIX-wan
QJ_NODE1=$QJ_PREFIX-node1
QJ_NODE2=$QJ_PREFIX-node2
QJ_GAMES=$QJ_PREFIX-games
QJ_NAMESPACES=("$QJ_CLIENT" "$QJ_WAN" "$QJ_NODE1" "$QJ_NODE2" "$QJ_GAMES")

# Each node has an address on each line, as the service's real nodes do: the
# 电信 one, where openvpn and the node agent listen, and a 网通 one that the
# node forwards to it. So a client connects whichever line it detects (the
# client's address, outside dx.rut, is detected as 网通).
QJ_NODE1_IP=10.61.1.11
QJ_NODE2_IP=10.61.2.12
QJ_NODE1_CNC_IP=10.61.1.21
QJ_NODE2_CNC_IP=10.61.2.22
QJ_SERVICE_IP=10.60.0.10
QJ_INTERNET_IP=203.0.113.80
QJ_GAME_IP=185.12.214.20        # 坦克世界 (game 45), a network of its operator
QJ_GAME_ID=45
QJ_HG_IP=1.11.0.10              # a range of hg.rut (韩国)
QJ_RB_IP=1.0.16.10              # a range of rb.rut (日本)
QJ_ECHO_PORT=7000
# The unlisted game server and the delays of its two paths, one way towards
# it (answers pass at once), on top of the namespaces' own (well under 1 ms):
# the direct path goes through bench/delay_line, since this kernel may lack
# netem; the path through a node has no delay line.
QJ_UNLISTED_GAME_IP=198.51.100.30
QJ_DIRECT_DELAY_MS=40
QJ_TUNNEL_DELAY_MS=0

QJ_WORK=""
QJ_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
NS_PREFIX=$QJ_PREFIX
# shellcheck source=ns.sh
source "$QJ_HERE/ns.sh"

# Says what this machine lacks for the journey, one line each; fails when
# anything is missing.
qj_check_machine() {
	local missing=0 tool
	if [[ $(id -u) -ne 0 ]]; then
		echo "missing: root (namespaces, TUN devices and routes need it); run with sudo" >&2
		missing=1
	fi
	for tool in ip nft openvpn openssl python3 sha256sum; do
		command -v "$tool" >/dev/null || { echo "missing: $tool (run ./scripts/deps)" >&2; missing=1; }
	done
	[[ -c /dev/net/tun ]] || { echo "missing: /dev/net/tun (the tun module)" >&2; missing=1; }
	return $missing
}

# The node's side: forwarding, masquerading towards the game servers, routes to them.
qj_node_net() {  # NS UPLINK_GW GAMES_IF TELECOM_IP NETCOM_IP
	local ns=$1 gateway=$2 games_if=$3 telecom=$4 netcom=$5 address
	ns_in "$ns" ip addr add "$netcom/24" dev wan0
	ns_in "$ns" ip route add default via "$gateway"
	ns_in "$ns" sysctl -qw net.ipv4.ip_forward=1
	for address in "$QJ_GAME_IP" "$QJ_HG_IP" "$QJ_RB_IP" "$QJ_UNLISTED_GAME_IP"; do
		ns_in "$ns" ip route add "$address/32" dev "$games_if"
	done
	ns_in "$ns" nft add table ip qj
	ns_in "$ns" nft add chain ip qj post '{ type nat hook postrouting priority 100; }'
	ns_in "$ns" nft add rule ip qj post oifname "$games_if" masquerade
	ns_in "$ns" nft add rule ip qj post iifname "tun*" masquerade
	# The 网通 address reaches the services listening on the 电信 one; replies
	# go back from the address the client asked.
	ns_in "$ns" nft add chain ip qj pre '{ type nat hook prerouting priority -100; }'
	ns_in "$ns" nft add rule ip qj pre ip daddr "$netcom" dnat to "$telecom"
}

# The service's configuration: the sample's accounts, server types and title
# messages, and the two nodes of this network in both editions.
qj_service_config() {  # SAMPLE OUT
	python3 - "$1" "$2" "$QJ_NODE1_IP" "$QJ_NODE1_CNC_IP" "$QJ_NODE2_IP" "$QJ_NODE2_CNC_IP" <<'PY'
import json, sys
sample, out, node1, node1_cnc, node2, node2_cnc = sys.argv[1:7]
config = json.load(open(sample, encoding="utf-8"))
def node(id, name, telecom, netcom):
    # Line codes: 2 电信, 1 网通.
    return {"id": id, "serverName": name, "area": 1, "payId": 1, "product": 1, "charge": False,
            "userbw": "0,1,2,3,4,5,300", "maxOnline": 300, "paramValue1": 1.0, "paramValue2": 0,
            "serverType": "dx", "serverip": [{"ip": telecom, "net": 2, "IPv6": 0},
                                             {"ip": netcom, "net": 1, "IPv6": 0}]}
config["servers"] = {kind: [node(1, "韩国电信1", node1, node1_cnc), node(2, "日本电信1", node2, node2_cnc)]
                     for kind in ("net", "game")}
json.dump(config, open(out, "w", encoding="utf-8"), ensure_ascii=False, indent=1)
PY
}

# An echo listener: answers each TCP line with "echo <its address> <line>".
qj_echo() {  # NS ADDRESS LOG
	ns_bg "$1" "$3" python3 "$QJ_HERE/echo.py" "$2" "$QJ_ECHO_PORT"
}

# qj_exchange NS ADDRESS: one line to an echo listener; prints its answer.
qj_exchange() {
	ip netns exec "$1" python3 -c '
import socket, sys
with socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=3) as s:
    s.sendall(b"hello\n")
    print(s.makefile().readline().strip())
' "$2" "$QJ_ECHO_PORT" 2>/dev/null
}

# The direct path from the local network to the unlisted game server: two
# TUN devices joined by the delay line, which delays what goes towards the
# server; the server answers the client's network over it too.
qj_direct_game_path() {  # BIN
	local bin=$1
	[[ -x $bin/delay_line ]] || { echo "missing: $bin/delay_line (build the delay_line target)" >&2; return 1; }
	ns_in "$QJ_WAN" ip tuntap add dev dl0 mode tun
	ns_in "$QJ_GAMES" ip tuntap add dev dl1 mode tun
	ns_in "$QJ_WAN" ip addr add 10.79.0.1 peer 10.79.0.2 dev dl0
	ns_in "$QJ_GAMES" ip addr add 10.79.0.2 peer 10.79.0.1 dev dl1
	# Real-time, so the delay stays what it says on a busy machine.
	ns_bg "$QJ_WAN" "$QJ_WORK/delay_line.log" chrt --fifo 50 "$bin/delay_line" dl0 "/run/netns/$QJ_GAMES" dl1 "$QJ_DIRECT_DELAY_MS"
	ns_in "$QJ_WAN" ip link set dev dl0 up
	ns_in "$QJ_GAMES" ip link set dev dl1 up
	ns_in "$QJ_WAN" ip route add "$QJ_UNLISTED_GAME_IP/32" dev dl0
	ns_in "$QJ_GAMES" ip route add 10.60.0.0/24 dev dl1
}

# qj_topology_up BIN_FOLDER: the namespaces, their links, the service, the
# nodes (openvpn with a shared CA, node agent) and the listeners. Sets
# QJ_WORK (logs, PKI, database) and QJ_CA (the nodes' CA certificate).
qj_topology_up() {
	local bin=$1 root
	root=$(cd "$QJ_HERE/../.." && pwd)
	ns_scratch
	QJ_WORK=$NS_SCRATCH
	ns_make "${QJ_NAMESPACES[@]}"
	ns_link "$QJ_CLIENT" lan0 10.60.0.2/24 "$QJ_WAN" lan1 10.60.0.1/24
	local host
	for host in 10 11 12 13 14; do ns_in "$QJ_WAN" ip addr add "10.60.0.$host/24" dev lan1; done
	# Metric 100, as NetworkManager gives a wired default route: the program
	# raises it when it starts, and the relay route through the tunnel must
	# then come first.
	ns_in "$QJ_CLIENT" ip route add default via 10.60.0.1 metric 100
	ns_in "$QJ_WAN" ip addr add "$QJ_INTERNET_IP/32" dev lo
	ns_link "$QJ_WAN" up1 10.61.1.1/24 "$QJ_NODE1" wan0 "$QJ_NODE1_IP/24"
	ns_link "$QJ_WAN" up2 10.61.2.1/24 "$QJ_NODE2" wan0 "$QJ_NODE2_IP/24"
	ns_in "$QJ_WAN" sysctl -qw net.ipv4.ip_forward=1
	ns_link "$QJ_NODE1" g1 10.70.1.1/24 "$QJ_GAMES" g1 10.70.1.2/24
	ns_link "$QJ_NODE2" g2 10.70.2.1/24 "$QJ_GAMES" g2 10.70.2.2/24
	qj_node_net "$QJ_NODE1" 10.61.1.1 g1 "$QJ_NODE1_IP" "$QJ_NODE1_CNC_IP"
	qj_node_net "$QJ_NODE2" 10.61.2.1 g2 "$QJ_NODE2_IP" "$QJ_NODE2_CNC_IP"
	qj_direct_game_path "$bin"
	for host in "$QJ_GAME_IP" "$QJ_HG_IP" "$QJ_RB_IP" "$QJ_UNLISTED_GAME_IP"; do
		ns_in "$QJ_GAMES" ip addr add "$host/32" dev lo
		qj_echo "$QJ_GAMES" "$host" "$QJ_WORK/echo-$host.log"
	done
	qj_echo "$QJ_WAN" "$QJ_INTERNET_IP" "$QJ_WORK/echo-internet.log"

	qj_service_config "$root/peers/validation-service/sample/service.json" "$QJ_WORK/service.json"
	ns_bg "$QJ_WAN" "$QJ_WORK/service.log" "$bin/validation-service" --config "$QJ_WORK/service.json" \
		--listen 0.0.0.0 --port 80 --database "$QJ_WORK/service.db"
	ns_wait_for "$QJ_WORK/service.log" "listening on" 20
	qj_node 1 "$QJ_NODE1" "$QJ_NODE1_IP" 10.67.8.0 "$bin"
	mkdir -p "$QJ_WORK/node2"
	cp -a "$QJ_WORK/node1/pki" "$QJ_WORK/node2/pki"
	qj_node 2 "$QJ_NODE2" "$QJ_NODE2_IP" 10.67.9.0 "$bin"
	QJ_CA=$QJ_WORK/node1/pki/ca.crt
	local address
	for address in "$QJ_GAME_IP" "$QJ_HG_IP" "$QJ_RB_IP" "$QJ_UNLISTED_GAME_IP" "$QJ_INTERNET_IP"; do
		ns_wait_for "$QJ_WORK/echo-${address/#$QJ_INTERNET_IP/internet}.log" listening 10
	done
}

qj_node() {  # N NS ADDRESS SUBNET BIN
	local n=$1 ns=$2 address=$3 subnet=$4 bin=$5 root
	root=$(cd "$QJ_HERE/../.." && pwd)
	ns_pretty "$ns" "openvpn-node --listen $address --subnet $subnet --service http://$QJ_SERVICE_IP/kzr_validate/server &"
	"$root/peers/openvpn-node/openvpn-node" --dir "$QJ_WORK/node$n" --listen "$address" --netns "$ns" \
		--subnet "$subnet" --service "http://$QJ_SERVICE_IP/kzr_validate/server" >"$QJ_WORK/openvpn$n.log" 2>&1 &
	NS_PIDS+=($!)
	ns_wait_for "$QJ_WORK/openvpn$n.log" "Initialization Sequence Completed" 30
	ns_bg "$ns" "$QJ_WORK/agent$n.log" "$bin/node-agent" --listen "$address" --openvpn-management 127.0.0.1:7505 --refresh 1
}

# The pid of the openvpn server of node N (to take a node's link away).
qj_node_openvpn_pid() {
	local ns=$QJ_PREFIX-node$1 pid
	for pid in $(ip netns pids "$ns"); do
		[[ $(cat "/proc/$pid/comm" 2>/dev/null) == openvpn ]] && { echo "$pid"; return 0; }
	done
	return 1
}
