#!/usr/bin/env bash
# Runs the delay-comparison suite inside network namespaces of its own: a
# local line and a tunnel-like link to the same far side, each given its own
# delay by a delay line, and a game server reachable both ways.
#
#   path_delay.sh SUITE DELAY_LINE
#
# Topology (the delays are one way, from the client; answers come back at once):
#
#   ┌──────────────────────────────────────────────┐                  ┌─────────────────────────────────────┐
#   │ $ns_client (the suite runs here)             │                  │ $ns_far (forwarding on)             │
#   │                                              │                  │                                     │
#   │ lan0  TUN 10.91.1.2 peer 10.91.1.1 ──────────┼─ delay line 60 ──┼── isp0  TUN 10.91.1.1               │
#   │ kestrunvpn TUN 10.91.8.2 peer 10.91.8.1 ─────┼─ delay line 25 ──┼── node0 TUN 10.91.8.1               │
#   │ default via 10.91.1.1 dev lan0 metric 100    │                  │ lo  192.0.2.10 (the node)           │
#   │ 192.0.2.10 via 10.91.1.1 dev lan0 (the node) │                  │     198.51.100.7 (a game server,    │
#   │ 198.51.100.0/24 dev kestrunvpn (the game)    │                  │     port 7000: the suite listens)   │
#   │                                              │                  │ blackhole 198.51.100.9 (silent)     │
#   └──────────────────────────────────────────────┘                  └─────────────────────────────────────┘
#
# The routes carry the program's protocol number, 74, as its own routes do.
# Nothing is sent beyond these two namespaces; everything goes when the
# script ends, however it ends.
set -euo pipefail

suite=$1
delay_line=$2
direct_ms=60
tunnel_ms=25

NS_PREFIX="quillon-paths-$$"
NS_VERBOSE=0
# shellcheck source=../../scripts/lib/ns.sh
source "$(dirname "$0")/../../scripts/lib/ns.sh"
ns_client="$NS_PREFIX-client"
ns_far="$NS_PREFIX-far"
ns_scratch
scratch=$NS_SCRATCH

nc() { ns_in "$ns_client" "$@"; }
nf() { ns_in "$ns_far" "$@"; }

ns_make "$ns_client" "$ns_far"
nf sysctl -q -w net.ipv4.ip_forward=1

# A link of TUN devices joined by a delay line, at a real-time priority so
# that the delay it adds is the one it was given.
delayed_link() {
	local near=$1 near_address=$2 far=$3 far_address=$4 delay=$5
	nc ip tuntap add dev "$near" mode tun
	nf ip tuntap add dev "$far" mode tun
	nc ip addr add "$near_address" peer "$far_address" dev "$near"
	nf ip addr add "$far_address" peer "$near_address" dev "$far"
	ns_bg "$ns_client" "$scratch/$near.log" chrt --fifo 50 "$delay_line" "$near" "/run/netns/$ns_far" "$far" "$delay"
	ns_wait_for "$scratch/$near.log" "delay_line:"
	nc ip link set "$near" up
	nf ip link set "$far" up
}
delayed_link lan0 10.91.1.2 isp0 10.91.1.1 "$direct_ms"
delayed_link kestrunvpn 10.91.8.2 node0 10.91.8.1 "$tunnel_ms"

nf ip addr add 192.0.2.10/32 dev lo
nf ip addr add 198.51.100.7/32 dev lo
nf ip route add blackhole 198.51.100.9/32
nc ip route add default via 10.91.1.1 dev lan0 metric 100 proto 74
nc ip route add 192.0.2.10/32 via 10.91.1.1 dev lan0 proto 74
nc ip route add 198.51.100.0/24 dev kestrunvpn proto 74

QUILLON_FAR_NETNS="/run/netns/$ns_far" QUILLON_DIRECT_MS=$direct_ms QUILLON_TUNNEL_MS=$tunnel_ms \
	nc "$suite" --netns="/run/netns/$ns_client"
