#!/usr/bin/env bash
# Runs the OpenVPN suite inside network namespaces of its own: the client's,
# where the suite installs the adapter and dials, and a node's, with a real
# openvpn server and the node agent.
#
#   ovpn.sh SUITE NODE_SCRIPT NODE_AGENT VALIDATION_SERVICE SERVICE_CONFIG
#
# Topology:
#
#   ┌────────────────────────────────────┐          ┌───────────────────────────────────┐
#   │ $ns_client (the suite runs here)   │          │ $ns_node                          │
#   │ lan0  10.67.1.2/24 ────────────────┼── veth ──┼── wan0  10.67.1.1/24               │
#   │ kestrunvpn (made by the suite)     │          │ openvpn server, UDP 8000, fixed   │
#   │   10.67.8.x/24 once dialled        │          │   accounts, tunnel 10.67.8.1/24   │
#   │                                    │          │ openvpn server, UDP 8001, checked │
#   │                                    │          │   by the validation service on    │
#   │                                    │          │   port 80, tunnel 10.67.9.1/24    │
#   │                                    │          │ openvpn server, UDP 8002, fixed   │
#   │                                    │          │   accounts, tunnel 10.67.10.1/24, │
#   │                                    │          │   stopped by the suite, restarted │
#   │                                    │          │ node agent on 0.0.0.0 (53, 1011)  │
#   └────────────────────────────────────┘          └───────────────────────────────────┘
#
# Nothing is sent beyond these two namespaces; everything goes when the
# script ends, however it ends.
set -euo pipefail

suite=$1
node_script=$2
node_agent=$3
validation_service=$4
service_config=$5

NS_PREFIX="ovpn-$$"
NS_VERBOSE=0
# shellcheck source=../../scripts/lib/ns.sh
source "$(dirname "$0")/../../scripts/lib/ns.sh"
ns_client="$NS_PREFIX-client"
ns_node="$NS_PREFIX-node"
ns_scratch
scratch=$NS_SCRATCH

ns_make "$ns_client" "$ns_node"
ns_link "$ns_client" lan0 10.67.1.2/24 "$ns_node" wan0 10.67.1.1/24

# The suite's accounts: a plain one, one whose password needs quoting on the
# management interface, and one with a Chinese name (GBK, as the client sends it).
account() { printf '%s:%s\n' "$1" "$(printf %s "$2" | sha256sum | cut -d' ' -f1)"; }
{
	account demo_month month123
	account quote_user 'a "b" \c d'
	account "$(printf '\xd5\xc5\xc8\xfd')" zhangsan123
} >"$scratch/accounts"

# The node also pushes a route and the default gateway, which the client must
# leave alone.
"$node_script" --dir "$scratch/node" --listen 10.67.1.1 --accounts "$scratch/accounts" --netns "$ns_node" \
	--subnet 10.67.8.0 --push "route 10.67.50.0 255.255.255.0" --push "redirect-gateway def1" >"$scratch/node.log" 2>&1 &
NS_PIDS+=($!)
ns_wait_for "$scratch/node.log" "Initialization Sequence Completed" || exit 1

ip netns exec "$ns_node" "$validation_service" --config "$service_config" --listen 10.67.1.1 --port 80 \
	--database "$scratch/service.db" >"$scratch/service.log" 2>&1 &
NS_PIDS+=($!)
ns_wait_for "$scratch/service.log" "listening on" || exit 1
"$node_script" --dir "$scratch/node" --listen 10.67.1.1 --port 8001 --service http://10.67.1.1/kzr_validate/server \
	--netns "$ns_node" --subnet 10.67.9.0 --management 127.0.0.1:7507 >"$scratch/node-service.log" 2>&1 &
NS_PIDS+=($!)
ns_wait_for "$scratch/node-service.log" "Initialization Sequence Completed" || exit 1
# The server that the suite stops while a client is connected comes back two
# seconds after it ended, as a node does after a restart; its pid is in the
# file the suite reads.
restarting_pid=$scratch/node-restarting.pid
(
	while :; do
		"$node_script" --dir "$scratch/node" --listen 10.67.1.1 --port 8002 --accounts "$scratch/accounts" --netns "$ns_node" \
			--subnet 10.67.10.0 --management 127.0.0.1:7508 >>"$scratch/node-restarting.log" 2>&1 &
		echo $! >"$restarting_pid.new"
		mv "$restarting_pid.new" "$restarting_pid"
		wait $! || true
		sleep 2
	done
) &
NS_PIDS+=($!)
ns_wait_for "$scratch/node-restarting.log" "Initialization Sequence Completed" || exit 1
ip netns exec "$ns_node" "$node_agent" --listen 0.0.0.0 --openvpn-management 127.0.0.1:7505 --refresh 1 \
	>"$scratch/agent.log" 2>&1 &
NS_PIDS+=($!)

ip netns exec "$ns_client" "$suite" --netns="/run/netns/$ns_client" --ca="$scratch/node/pki/ca.crt" \
	--restarting-node-pid="$restarting_pid"
