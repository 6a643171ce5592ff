#!/usr/bin/env bash
# One sweep over 200 nodes with the client's speed test (ks_kzr_speed_speeding,
# through speed_sweep_bench, plain and with lsSpeed set) and with fping, over
# the same addresses, inside network namespaces of its own, RUNS times (5
# unless told); in each run every tool sweeps once, one after the other.
#
# Prints, for every run, the mean error of each tool's delays against the
# delays the links were given, side by side, and the ratio of our mean error
# to that of `fping -i 0`; the last row holds the median of the runs of each
# column. Then, for each tool over every run: the time of a sweep (median),
# the nodes that answered, and the largest and mean error.
#
#   bench/speed.sh BUILD_FOLDER [RUNS] [--agent-per-address]
#
# BUILD_FOLDER holds a build of speed_sweep_bench, delay_line and node-agent
# (a Release build gives the figures worth quoting). Needs root, fping and
# iproute2.
#
# The nodes form four groups of 50 addresses, one link per group; the links
# add 0, 20, 50 and 100 ms on the way to the nodes: netem where the kernel
# has it, else a delay line (two TUN devices joined by the delay_line
# program). In every group each tenth address is a host that is down (its
# packets are dropped without an answer).
#
# One node agent answers for every other address, at a real-time priority:
# the kernel answers fping's echo requests at once, and the figures compare
# the two tools' timing, not their answerers. With --agent-per-address every
# address gets an agent process of its own instead, as on real nodes; then
# the replies of a group, which arrive at once, wait for 45 processes to be
# woken one after the other, and the later ones carry that wait.
#
#   ┌────────────────────────────────┐                 ┌──────────────────────────────────────────┐
#   │ $ns_client                     │                 │ $ns_nodes (forwarding on)                │
#   │   speed_sweep_bench, fping     │                 │   10.77.G.H/32 on lo, node agent(s),     │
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
runs=${2:-5}
agent_per_address=false
[[ ${3:-} == --agent-per-address ]] && agent_per_address=true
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
			if $agent_per_address; then
				ip netns exec "$ns_nodes" "$agent" --listen "$address" --online "$host" >/dev/null &
				pids+=($!)
			fi
			answering=$((answering + 1))
			echo "$address ${delays[$group]} 1" >>"$scratch/expected"
		fi
	done
done

agents=$answering
if ! $agent_per_address; then
	ip netns exec "$ns_nodes" chrt --fifo 40 "$agent" --listen 0.0.0.0 --online 1 >/dev/null &
	pids+=($!)
	agents=1
fi
# Every agent has bound its status port, and every delay line runs.
for _ in $(seq 100); do
	bound=$(nn ss -Hlun 'sport = :53' | wc -l)
	[[ $bound -eq $agents ]] && break
	sleep 0.1
done
[[ $bound -eq $agents ]] || { echo "only $bound of $agents node agents started" >&2; exit 1; }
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

tools=("ks_kzr_speed_speeding" "ks_kzr_speed_speeding, lsSpeed set" "fping -i 0 -t 1000 -r 0"
	"fping -t 1000 -r 0 (10 ms interval)")
sweep_tool() {
	case $1 in
	0) sweep_speeding ;;
	1) sweep_speeding --listed ;;
	2) sweep_fping -i 0 ;;
	3) sweep_fping ;;
	esac
}

# The figures of measured files (lines "address delay_ms") against the
# expected delays: "answered largest_error mean_error answers_from_silent_hosts",
# answered and the silent answers per run.
errors() {
	local runs_in=$1
	shift
	cat "$@" | awk -v runs="$runs_in" '
		FNR == NR { delay[$1] = $2; live[$1] = $3; next }
		{
			# An answer from a host that is down would be a measuring fault.
			if (!live[$1]) { wrong++; next }
			error = $2 - delay[$1]; if (error < 0) error = -error
			if (error > largest) largest = error
			sum += error; answered++
		}
		END { printf "%d %.3f %.3f %d\n", answered / runs, largest, answered ? sum / answered : 0, wrong / runs }
	' "$scratch/expected" -
}
mean_error() { errors 1 "$1" | awk '{ print $3 }'; }
# Our mean error over fping's; "-" when fping's is zero.
ratio() { awk -v ours="$1" -v theirs="$2" 'BEGIN { if (theirs > 0) printf "%.2f", ours / theirs; else print "-" }'; }

agents_text="one node agent for every address"
$agent_per_address && agents_text="a node agent per address"
echo "200 nodes ($answering answering, $agents_text), delays ${delays[*]} ms by $delay_kind, $runs runs"
echo
echo "Mean error of the delays in each run, ms; ratio = our mean error / that of fping -i 0; last row: median of the runs"
printf '%-8s %12s %12s %12s %12s %10s %16s\n' run speeding "lsSpeed set" "fping -i 0" "fping 10 ms" ratio "ratio, lsSpeed"
for run in $(seq "$runs"); do
	row=()
	for tool in "${!tools[@]}"; do
		sweep_tool "$tool" >"$scratch/run"
		head -n 1 "$scratch/run" >>"$scratch/times.$tool"
		tail -n +2 "$scratch/run" >"$scratch/measured.$tool.$run"
		row+=("$(mean_error "$scratch/measured.$tool.$run")")
	done
	ours=$(ratio "${row[0]}" "${row[2]}")
	listed=$(ratio "${row[1]}" "${row[2]}")
	echo "${row[*]} $ours $listed" >>"$scratch/rows"
	printf '%-8s %12.3f %12.3f %12.3f %12.3f %10s %16s\n' "$run" "${row[@]}" "$ours" "$listed"
done
medians=()
for column in 1 2 3 4 5 6; do
	medians+=("$(awk -v c=$column '$c != "-" { print $c }' "$scratch/rows" | median)")
done
printf '%-8s %12.3f %12.3f %12.3f %12.3f %10s %16s\n' median "${medians[@]}"

echo
echo "Over every run:"
printf '%-36s %11s %11s %13s %11s %8s\n' tool sweep answered "largest error" "mean error" "silent answering"
for tool in "${!tools[@]}"; do
	read -r answered largest mean wrong < <(errors "$runs" "$scratch"/measured."$tool".*)
	printf "%-36s %9.3f s %7d/%d %10.2f ms %8.2f ms %8d\n" "${tools[$tool]}" "$(median <"$scratch/times.$tool")" \
		"$answered" "$answering" "$largest" "$mean" "$wrong"
done
