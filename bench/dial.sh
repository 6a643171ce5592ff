#!/usr/bin/env bash
# The OpenVPN dial against bare openvpn: the time from ks_kzr_ovpn_dial to its
# return (dial_bench), and the time from starting openvpn with the same
# configuration to its line "Initialization Sequence Completed", against the
# same node, in the same namespaces. Prints every run and the medians.
#
#   bench/dial.sh BUILD_FOLDER [RUNS]
#
# BUILD_FOLDER holds a build of dial_bench, kzr_ovpn_lib and ksvpninstall.
# Needs root, openvpn and openssl.
#
#   ┌────────────────────────────────┐          ┌──────────────────────────────┐
#   │ $ns_client                     │          │ $ns_node                     │
#   │   dial_bench, bare openvpn     │          │   openvpn-node (UDP 8000)    │
#   │   lan0 10.68.1.2/24 ───────────┼── veth ──┼── wan0 10.68.1.1/24          │
#   │   kestrunvpn (ksvpninstall)    │          │   tunnel 10.68.8.1/24        │
#   └────────────────────────────────┘          └──────────────────────────────┘
#
# Nothing is sent beyond these two namespaces; everything goes when the
# script ends, however it ends.
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
bench="$build/bin/dial_bench"
program="$build/program"
for file in "$bench" "$program/libkzr_ovpn_lib.so" "$program/driver/ksvpninstall"; do
	[[ -e $file ]] || { echo "no $file: build dial_bench first" >&2; exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "needs root (ip netns)" >&2; exit 2; }

NS_PREFIX="ovpn-bench-$$"
NS_VERBOSE=0
# shellcheck source=../scripts/lib/ns.sh
source "$source_dir/scripts/lib/ns.sh"
ns_client="$NS_PREFIX-client"
ns_node="$NS_PREFIX-node"
ns_scratch
scratch=$NS_SCRATCH

ns_make "$ns_client" "$ns_node"
ns_link "$ns_client" lan0 10.68.1.2/24 "$ns_node" wan0 10.68.1.1/24

password=bench123
printf 'bench:%s\n' "$(printf %s "$password" | sha256sum | cut -d' ' -f1)" >"$scratch/accounts"
"$source_dir/peers/openvpn-node/openvpn-node" --dir "$scratch/node" --listen 10.68.1.1 --accounts "$scratch/accounts" \
	--netns "$ns_node" --subnet 10.68.8.0 --management 127.0.0.1:7506 >"$scratch/node.log" 2>&1 &
NS_PIDS+=($!)
ns_wait_for "$scratch/node.log" "Initialization Sequence Completed" || exit 1

# The program folder as it ships, with the node's CA certificate.
mkdir -p "$scratch/program"
cp -r "$program/libkzr_ovpn_lib.so" "$program/ovpn.vpn" "$program/driver" "$scratch/program/"
cp "$scratch/node/pki/ca.crt" "$scratch/program/ovpn-ca.crt"
ip netns exec "$ns_client" "$scratch/program/driver/ksvpninstall" install "$scratch/program/driver/kestrunvpn.inf" kestrunvpn

# Bare openvpn: the template filled the way the module fills it, the same
# adapter and route handling, the credentials from a private file.
sed -e 's/@host/ 10.68.1.1  /g' -e 's/@port/ 8000  /g' "$scratch/program/ovpn.vpn" >"$scratch/bare.conf"
printf 'dev kestrunvpn\ndev-type tun\ndisable-dco\nroute-noexec\npull-filter ignore "redirect-gateway"\n' >>"$scratch/bare.conf"
(umask 077 && printf 'bench\n%s\n' "$password" >"$scratch/credentials")

bare_run() {
	local started ended line
	started=$(date +%s%N)
	coproc BARE { exec openvpn --cd "$1" --config "$2" --auth-user-pass "$3" 2>&1; }
	while IFS= read -r line <&"${BARE[0]}"; do
		if [[ $line == *"Initialization Sequence Completed"* ]]; then
			ended=$(date +%s%N)
			echo "bare $(((ended - started) / 1000000))"
			break
		fi
	done
	kill "$BARE_PID"
	wait "$BARE_PID" 2>/dev/null || true
	sleep 0.2
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The two take turns, so that a change in the machine's load falls on both.
for _ in $(seq "$runs"); do
	ip netns exec "$ns_client" "$bench" "$scratch/program" 10.68.1.1 bench "$password" 1 | tee -a "$scratch/dial.txt"
	ip netns exec "$ns_client" bash -c "$(declare -f bare_run); bare_run \"\$@\"" bare_run \
		"$scratch/program" "$scratch/bare.conf" "$scratch/credentials" | tee -a "$scratch/bare.txt"
done

dial=$(awk '{ print $2 }' "$scratch/dial.txt" | median)
bare=$(awk '{ print $2 }' "$scratch/bare.txt" | median)
echo "median of $runs: ks_kzr_ovpn_dial ${dial} ms, bare openvpn ${bare} ms, ratio $(awk -v d="$dial" -v b="$bare" 'BEGIN { printf "%.2f", d / b }')"
