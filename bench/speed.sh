#!/usr/bin/env bash
# One sweep over 200 nodes with the client's speed test (ks_kzr_speed_speeding,
# through speed_sweep_bench) and with fping, over the same addresses, inside
# network namespaces of its own. Prints for each the time of a sweep (the
# median of the runs) and the error of the measured delays against the
# delays the links were given (largest and mean, over every run).
#
#   bench/speed.sh BUILD_FOLDER [RUNS]
#
# BUILD_FOLDER holds a build of speed_sweep_bench, delay_line and node-agent
# (a Release build gives the figures worth quoting). Needs root, fping and
# iproute2.
#
# The nodes form four groups of 50 addresses, one link per group; the links
# add 0, 20, 50 and 100 ms on the way to the nodes: netem where the kernel
# has it, else a delay line (two TUN devices joined by the delay_line
# program). In every group each tenth address is a host that is down (its
# packets are dropped without an answer); the others run one node agent each.
#
#   ┌────────────────────────────────┐                 ┌──────────────────────────────────────────┐
#   │ $ns_client                     │                 │ $ns_nodes (forwarding on)                │
#   │   speed_sweep_bench, fping     │                 │   10.77.G.H/32 on lo and a node agent,   │
#   │                                │                 │   for H = 1..50 but not 10, 20, … 50     │
#   │   link0 10.78.0.1 ─────────────┼── veth, 0 ms ───┼── node0 10.78.0.2                        │
#   │   link1 10.78.1.1 ─────────────┼── + 20 ms ──────┼── node1 10.78.1.2                        │
#   │   link2 10.78.2.1 ─────────────┼── + 50 ms ──────┼── node2 10.78.2.2                        │
#   │   link3 10.78.3.1 ─────────────┼── + 100 ms ─────┼── node3 10.78.3.2                        │
#   │   10.77.G.0/24 via linkG       │                 │   blackhole 10.77.G.H/32, H = 10, 20, …  │
#   └────────────────────────────────┘                 └──────────────────────────────────────────┘
#
# Nothing is sent beyond these two namespaces; everything goes when the
# script ends, however it ends.
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-3}
delays=(0 20 50 100)
per_group=50

sweep="$build/bin/speed_sweep_bench"
agent="$build/bin/node-agent"
delay_line="$build/bin/delay_line"
for program in "$sweep" "$agent" "$delay_line"; do
	[[ -x $program ]] || { echo "no $program: build speed_sweep_bench, delay_line and node-agent first" >&2; exit 2; }
done
command -v fping >/dev/null || { echo "fping is missing: run scripts/deps" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "needs root (ip netns)" >&2; exit 2; }

ns_client="quillon-speed-$$-client"
ns_nodes="quillon-speed-$$-nodes"
scratch=$(mktemp -d /tmp/quillon-speed-XXXXXX)
pids=()

cleanup() {
	set +e
	for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
	for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
	ip netns del "$ns_client" 2>/dev/null
	ip netns del "$ns_nodes" 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT

nc() { ip netns exec "$ns_client" "$@"; }
nn() { ip netns exec "$ns_nodes" "$@"; }

ip netns add "$ns_client"
ip netns add "$ns_nodes"
nc ip link set dev lo up
nn ip link set dev lo up
nn sysctl -q -w net.ipv4.ip_forward=1

have_netem() {
	nc tc qdisc add dev lo root netem delay 0ms 2>/dev/null && nc tc qdisc del dev lo root
}
if have_netem; then delay_kind=netem; else delay_kind="delay line (no netem in this kernel)"; fi

# Link G: a veth pair, with netem on the client's end when it adds a delay;
# without netem, a delayed link is a pair of TUN devices and a delay_line.
make_link() {
	local group=$1 delay=$2
	local near="link$group" far="node$group"
	if [[ $delay -eq 0 || $delay_kind == netem ]]; then
		ip -n "$ns_client" link add name "$near" type veth peer name "$far" netns "$ns_nodes"
		nc ip addr add "10.78.$group.1/24" dev "$near"
		nn ip addr add "10.78.$group.2/24" dev "$far"
		[[ $delay -eq 0 ]] || nc tc qdisc add dev "$near" root netem delay "${delay}ms"
	else
		nc ip tuntap add dev "$near" mode tun
		nn ip tuntap add dev "$far" mode tun
		nc ip addr add "10.78.$group.1" peer "10.78.$group.2" dev "$near"
		nn ip addr add "10.78.$group.2" peer "10.78.$group.1" dev "$far"
		ip netns exec "$ns_client" chrt --fifo 50 "$delay_line" "$near" "/run/netns/$ns_nodes" "$far" "$delay" >/dev/null &
		pids+=($!)
	fi
	nc ip link set dev "$near" up
	nn ip link set dev "$far" up
	nc ip route add "10.77.$group.0/24" dev "$near" src "10.78.$group.1"
}

# The addresses, and what each should measure: "address delay answering".
: >"$scratch/addresses"
: >"$scratch/expected"
answering=0
for group in "${!delays[@]}"; do
	make_link "$group" "${delays[$group]}"
	for host in $(seq 1 $per_group); do
		address="10.77.$group.$host"
		echo "$address" >>"$scratch/addresses"
		if ((host % 10 == 0)); then
			nn ip route add blackhole "$address/32"
			echo "$address ${delays[$group]} 0" >>"$scratch/expected"
		else
			nn ip addr add "$address/32" dev lo
			ip netns exec "$ns_nodes" "$agent" --listen "$address" --online "$host" >/dev/null &
			pids+=($!)
			answering=$((answering + 1))
			echo "$address ${delays[$group]} 1" >>"$scratch/expected"
		fi
	done
done

# Every agent has bound its status port, and every delay line runs.
for _ in $(seq 100); do
	bound=$(nn ss -Hlun 'sport = :53' | wc -l)
	[[ $bound -eq $answering ]] && break
	sleep 0.1
done
[[ $bound -eq $answering ]] || { echo "only $bound of $answering node agents started" >&2; exit 1; }
sleep 0.2

# One sweep: its seconds on the first line, then "address delay_ms" for each address that answered.
sweep_speeding() {
	nc "$sweep" "$scratch/addresses" "$@" | awk 'NR == 1 { print $2; next } $2 < 1000 && $3 > 0 { print $1, $2 }'
}
sweep_fping() {
	local start end
	start=$(date +%s%N)
	nc fping -e -r 0 -t 1000 "$@" -f "$scratch/addresses" 2>/dev/null >"$scratch/fping.out" || true
	end=$(date +%s%N)
	awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", (e - s) / 1e9 }'
	awk '/ is alive / { gsub(/[()]/, "", $4); print $1, $4 }' "$scratch/fping.out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs one tool `runs` times and prints its row of the table.
measure() {
	local name=$1
	shift
	: >"$scratch/times"
	: >"$scratch/measured"
	for _ in $(seq "$runs"); do
		"$@" >"$scratch/run"
		head -n 1 "$scratch/run" >>"$scratch/times"
		tail -n +2 "$scratch/run" >>"$scratch/measured"
	done
	awk -v name="$name" -v time="$(median <"$scratch/times")" -v runs="$runs" -v answering="$answering" '
		FNR == NR { delay[$1] = $2; live[$1] = $3; next }
		{
			# An answer from a host that is down would be a measuring fault.
			if (!live[$1]) { wrong++; next }
			error = $2 - delay[$1]; if (error < 0) error = -error
			if (error > largest) largest = error
			sum += error; answered++
		}
		END {
			printf "%-36s %9.3f s %7d/%d %10.2f ms %8.2f ms %8d\n", name, time, answered / runs, answering,
				largest, answered ? sum / answered : 0, wrong / runs
		}' "$scratch/expected" "$scratch/measured"
}

echo "200 nodes ($answering answering), delays ${delays[*]} ms by $delay_kind, $runs runs each"
printf '%-36s %11s %11s %13s %11s %8s\n' tool sweep answered "largest error" "mean error" "silent answering"
measure "ks_kzr_speed_speeding" sweep_speeding
measure "ks_kzr_speed_speeding, lsSpeed set" sweep_speeding --listed
measure "fping -i 0 -t 1000 -r 0" sweep_fping -i 0
measure "fping -t 1000 -r 0 (10 ms interval)" sweep_fping
