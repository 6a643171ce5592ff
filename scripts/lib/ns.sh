# Network namespaces for the scripts that build test networks (the demo, the
# namespace suites, the benchmarks). Source it, set NS_PREFIX to a name of the
# run (the namespaces' names start with it, so runs never collide), then:
#
#   ns_make NAME...         makes namespaces with their loopback up
#   ns_in NS COMMAND...     runs a command inside a namespace, echoing it first
#   ns_bg NS LOG COMMAND... the same in the background, its output in LOG
#   ns_link NS1 IF1 ADDR1 NS2 IF2 ADDR2   a veth pair between two namespaces
#   ns_scratch              a scratch folder of the run, in NS_SCRATCH
#   ns_wait_for FILE TEXT [SECONDS]   waits until FILE holds TEXT (10 s)
#
# Everything made this way goes when the script ends, however it ends
# (Ctrl+C and SIGTERM included): its processes, namespaces and scratch folders.
# NS_VERBOSE=0 keeps the commands quiet.

NS_PREFIX=${NS_PREFIX:-ns-$$}
NS_VERBOSE=${NS_VERBOSE:-1}
NS_NAMESPACES=()
NS_PIDS=()
NS_PATHS=()

ns_cleanup() {
	set +e
	trap - EXIT INT TERM
	local pid ns path
	for pid in "${NS_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
	for pid in "${NS_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
	for ns in "${NS_NAMESPACES[@]}"; do
		# What was started inside a namespace (openvpn, the program's own
		# helpers) outlives the pids above; end what is left.
		for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
		ip netns del "$ns" 2>/dev/null
	done
	for path in "${NS_PATHS[@]}"; do rm -rf "$path"; done
}

# The clean-up runs at the end of the script that made anything.
ns_trap() {
	trap ns_cleanup EXIT
	trap 'exit 130' INT TERM
}

# Prints a command the way it runs: the namespace (without the run's prefix) first.
ns_pretty() {
	[[ $NS_VERBOSE == 1 ]] || return 0
	local ns=$1
	shift
	printf '\e[1;34m[%s]\e[0m %s\n' "${ns#"$NS_PREFIX"-}" "$*" >&2
}

ns_make() {
	local ns
	ns_trap
	for ns in "$@"; do
		ns_pretty "$ns" ip netns add "$ns"
		ip netns add "$ns"
		NS_NAMESPACES+=("$ns")
		ip -n "$ns" link set lo up
	done
}

ns_in() {
	local ns=$1
	shift
	ns_pretty "$ns" "$@"
	ip netns exec "$ns" "$@"
}

ns_bg() {
	local ns=$1 log=$2
	shift 2
	ns_pretty "$ns" "$* &"
	ip netns exec "$ns" "$@" >"$log" 2>&1 &
	NS_PIDS+=($!)
}

ns_link() {
	ns_in "$1" ip link add "$2" type veth peer name "$5" netns "$4"
	ns_in "$1" ip addr add "$3" dev "$2"
	ns_in "$4" ip addr add "$6" dev "$5"
	ns_in "$1" ip link set "$2" up
	ns_in "$4" ip link set "$5" up
}

# Makes a scratch folder that goes with the run, and names it in NS_SCRATCH.
ns_scratch() {
	ns_trap
	NS_SCRATCH=$(mktemp -d "/tmp/$NS_PREFIX-XXXXXX")
	NS_PATHS+=("$NS_SCRATCH")
}

# Waits until FILE holds TEXT; says what FILE holds when it never does.
ns_wait_for() {
	local file=$1 text=$2 tenths=$(( ${3:-10} * 10 ))
	while (( tenths-- > 0 )); do
		grep -qF -- "$text" "$file" 2>/dev/null && return 0
		sleep 0.1
	done
	echo "no \"$text\" in $file:" >&2
	tail -20 "$file" >&2
	return 1
}
