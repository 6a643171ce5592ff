#!/usr/bin/env bash
# Runs the route suite inside network namespaces of its own, so that every
# route, adapter and TUN device it touches belongs to them.
#
#   routes.sh SUITE LIBRARY
#
# SUITE is the route suite's executable, LIBRARY the built libkzr_netkit.so.
# Both are copied into a scratch program folder with a settings.ini of its
# own, so the library's registry lives in that folder too.
#
# Topology:
#
#   ┌─────────────────────────────────────────┐          ┌─────────────────────────────┐
#   │ $ns_client (the suite runs here)        │          │ $ns_gateway                 │
#   │                                         │          │                             │
#   │ lan0  10.66.1.2/24, 10.66.1.3/24  ──────┼── veth ──┼── gw0  10.66.1.1/24         │
#   │ lan1  10.66.2.2/24 ─────────────────────┼── veth ──┼── gw1  10.66.2.1/24         │
#   │ kestrunvpn  TUN, 10.66.8.2 peer 10.66.8.1          │   lo   10.66.3.53, 10.66.3.54 │
#   │ default via 10.66.1.1 dev lan0          │          │        (no name server: port  │
#   │ resolv.conf: 10.66.3.53, 10.66.3.54     │          │        53 answers unreachable)│
#   └─────────────────────────────────────────┘          └─────────────────────────────┘
#
# Nothing is sent beyond these two namespaces; everything goes when the
# script ends, however it ends.
set -euo pipefail

suite=$1
library=$2

NS_PREFIX="quillon-routes-$$"
NS_VERBOSE=0
# shellcheck source=../../scripts/lib/ns.sh
source "$(dirname "$0")/../../scripts/lib/ns.sh"
ns_client="$NS_PREFIX-client"
ns_gateway="$NS_PREFIX-gateway"
ns_scratch
scratch=$NS_SCRATCH

nc() { ns_in "$ns_client" "$@"; }
ng() { ns_in "$ns_gateway" "$@"; }

ns_make "$ns_client" "$ns_gateway"
ip -n "$ns_client" link add name lan0 type veth peer name gw0 netns "$ns_gateway"
ip -n "$ns_client" link add name lan1 type veth peer name gw1 netns "$ns_gateway"
nc ip addr add 10.66.1.2/24 dev lan0
nc ip addr add 10.66.1.3/24 dev lan0
nc ip addr add 10.66.2.2/24 dev lan1
ng ip addr add 10.66.1.1/24 dev gw0
ng ip addr add 10.66.2.1/24 dev gw1
ng ip addr add 10.66.3.53/32 dev lo
ng ip addr add 10.66.3.54/32 dev lo
for link in lan0 lan1; do nc ip link set "$link" up; done
for link in gw0 gw1; do ng ip link set "$link" up; done

nc ip tuntap add dev kestrunvpn mode tun
nc ip addr add 10.66.8.2 peer 10.66.8.1 dev kestrunvpn
nc ip link set kestrunvpn up
nc ip route add default via 10.66.1.1 dev lan0

mkdir -p "$scratch/program"
cp "$suite" "$library" "$scratch/program/"
printf '[registry]\nroot=registry\n' >"$scratch/program/settings.ini"
printf 'nameserver 10.66.3.53\nnameserver 10.66.3.54\noptions timeout:1 attempts:1\n' >"$scratch/resolv.conf"

# `ip netns exec` gives the suite a mount namespace of its own, in which the
# scratch resolver configuration stands in for the machine's.
nc sh -c '
	mount --bind "$1" /etc/resolv.conf
	if [ -e /run/systemd/resolve/resolv.conf ]; then mount --bind "$1" /run/systemd/resolve/resolv.conf; fi
	shift
	exec "$@"
' routes.sh "$scratch/resolv.conf" "$scratch/program/$(basename "$suite")" --netns="/run/netns/$ns_client"
