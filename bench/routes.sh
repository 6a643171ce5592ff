#!/usr/bin/env bash
# Installs route files through kzr_netkit's add_route_by_file and through
# `ip -batch`, each run in a fresh network namespace, and prints both times
# (the median of the runs) and their ratio.
#
#   bench/routes.sh BUILD_FOLDER [RUNS]
#
# BUILD_FOLDER holds a build of route_file_bench and kzr_netkit (a Release
# build gives the figures worth quoting). The files are the shipped dx.rut
# and a generated file of 10,000 host routes.
#
# Each namespace holds one veth pair, both ends its own; no packet is sent:
#
#   ┌─────────────────────────────────────────────┐
#   │ fresh namespace                             │
#   │   lan0 10.77.1.2/24 ──── veth ──── gw0      │
#   │   routes via 10.77.1.1 dev lan0             │
#   └─────────────────────────────────────────────┘
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/quillon-bench-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

driver="$build/bin/route_file_bench"
[[ -x $driver ]] || { echo "no $driver: build the route_file_bench target first" >&2; exit 2; }

awk 'BEGIN { for (i = 0; i < 10000; i++) printf "10.%d.%d.%d,255.255.255.255\n", 100 + int(i / 65536), int(i / 256) % 256, i % 256 }' \
	>"$scratch/10000.rut"
cp "$here/../data/routes/dx.rut" "$scratch/dx.rut"

# The same routes as `ip -batch` commands, with the program's protocol number.
to_batch() {
	awk -F, '{
		split($2, m, "."); bits = 0
		for (i = 1; i <= 4; i++) for (v = m[i]; v > 0; v = (v * 2) % 256) bits++
		printf "route add %s/%d via 10.77.1.1 dev lan0 metric 100 proto 74\n", $1, bits
	}' "$1"
}

setup='ip link set lo up; ip link add name lan0 type veth peer name gw0; ip addr add 10.77.1.2/24 dev lan0; ip link set lan0 up; ip link set gw0 up'

# Seconds for one run of a command in a fresh namespace, set-up not counted.
run_netkit() {
	unshare --net sh -c "$setup; exec \"\$0\" \"\$1\" 10.77.1.2 10.77.1.1" "$driver" "$1" | awk '{ print $3 }'
}
run_ip() {
	unshare --net sh -c "$setup"'
		start=$(date +%s%N); ip -batch "$0" >/dev/null; end=$(date +%s%N)
		awk -v s="$start" -v e="$end" "BEGIN { printf \"%.6f\\n\", (e - s) / 1e9 }"' "$1"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-10s %8s %14s %12s %8s\n' file routes add_route_by_file "ip -batch" ratio
for name in dx 10000; do
	file="$scratch/$name.rut"
	to_batch "$file" >"$scratch/$name.batch"
	netkit=$(for _ in $(seq "$runs"); do run_netkit "$file"; done | median)
	iproute=$(for _ in $(seq "$runs"); do run_ip "$scratch/$name.batch"; done | median)
	printf '%-10s %8d %13.4fs %11.4fs %8.2f\n' "$name.rut" "$(wc -l <"$file")" "$netkit" "$iproute" "$(awk -v a="$netkit" -v b="$iproute" 'BEGIN { print a / b }')"
done
