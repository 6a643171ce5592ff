#!/usr/bin/env bash
# The validation service under load, inside a private network namespace of
# its own (loopback only; nothing leaves it):
#   1. COUNT slow clients (default 200) that never finish their request head
#      hold connections for SECONDS (default 15) while curl asks for the home
#      page and posts a LocalIp request every half second: the time of each
#      answer (median and largest) and its status;
#   2. 1000 POSTs from 16 addresses whose bodies trickle in (a byte every
#      8 s) for 40 s while curl asks for the home page from another address:
#      how often the service cut one, and the time of each answer to curl;
#   3. 600 POSTs that each hold all but the last byte of a 1 MiB body: how
#      many were refused as busy, and the service's memory before, at its
#      peak while they hold, and after they closed;
#   4. one request of 100,000 fields: the time of its answer;
#   5. a surge of LOGINS Login requests (default 200) sent at once, each of
#      another account (as after a node outage), then LOGINS of one account:
#      how many were accepted (within 5 s), refused with a message, refused by
#      HTTP status, or lost; beside it the floor, as many Argon2id hashes by
#      libsodium alone on two threads;
# and the service's peak memory (VmHWM) and largest thread count over all.
#
#   bench/service_load.sh BUILD_FOLDER [COUNT] [SECONDS] [LOGINS]
#
# BUILD_FOLDER holds a build of validation-service and service_load_bench (a
# Release build gives the figures worth quoting). Needs root (or user
# namespaces), curl, python3 and iproute2.
set -euo pipefail

build=$(cd "$1" && pwd)
count=${2:-200}
seconds=${3:-15}
logins=${4:-200}
here=$(cd "$(dirname "$0")" && pwd)

service="$build/bin/validation-service"
driver="$build/bin/service_load_bench"
for program in "$service" "$driver"; do
	[[ -x $program ]] || { echo "no $program: build validation-service and service_load_bench first" >&2; exit 2; }
done
(( count <= 1000 && seconds <= 120 && logins <= 1000 )) || { echo "at most 1000 clients, 120 s, 1000 logins" >&2; exit 2; }

if [[ ${QUILLON_SERVICE_LOAD_INSIDE:-} != 1 ]]; then
	exec env QUILLON_SERVICE_LOAD_INSIDE=1 unshare --net --map-root-user -- "$0" "$@"
fi

ip link set lo up
scratch=$(mktemp -d /tmp/quillon-service-load-XXXXXX)
pids=()
cleanup() {
	set +e
	for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
	for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
	rm -rf "$scratch"
}
trap cleanup EXIT

# The sample configuration and LOGINS accounts surge0, surge1... of one password.
surge_password=surge-pass-1
surge_hash=$(printf '%s\n' "$surge_password" | "$service" --hash-password)
python3 - "$here/../peers/validation-service/sample/service.json" "$surge_hash" "$logins" >"$scratch/service.json" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["accounts"] += [{"name": "surge%d" % i, "passwordHash": sys.argv[2], "type": 1, "trial": False, "days": 30}
                       for i in range(int(sys.argv[3]))]
json.dump(config, sys.stdout, ensure_ascii=False)
PY

port=8080
"$service" --config "$scratch/service.json" --listen 127.0.0.1 --port $port \
	--database "$scratch/service.db" 2>"$scratch/service.log" &
service_pid=$!
pids+=("$service_pid")
for _ in $(seq 100); do
	grep -q "listening on" "$scratch/service.log" && break
	sleep 0.1
done
grep -q "listening on" "$scratch/service.log" || { echo "the service did not start:" >&2; cat "$scratch/service.log" >&2; exit 1; }

# The largest thread count, sampled every 50 ms.
( most=0
  while kill -0 "$service_pid" 2>/dev/null; do
	threads=$(awk '/^Threads:/ {print $2}' "/proc/$service_pid/status" 2>/dev/null || echo 0)
	(( threads > most )) && most=$threads && echo "$most" >"$scratch/threads"
	sleep 0.05
  done ) &
pids+=($!)

python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(b"act=LocalIp\0"))' >"$scratch/local_ip.body"

echo "== $count slow clients for $seconds s; curl meanwhile =="
"$driver" slow $port "$count" "$seconds" &
slow_pid=$!
pids+=("$slow_pid")
sleep 2
end=$((SECONDS + seconds - 3))
: >"$scratch/times"
while (( SECONDS < end )); do
	curl -s -o /dev/null -m 10 -w '%{http_code} %{time_total}\n' "http://127.0.0.1:$port/" >>"$scratch/times" || echo "000 10" >>"$scratch/times"
	curl -s -o /dev/null -m 10 -w '%{http_code} %{time_total}\n' --data-binary @"$scratch/local_ip.body" \
		"http://127.0.0.1:$port/kzr_validate/server" >>"$scratch/times" || echo "000 10" >>"$scratch/times"
	sleep 0.5
done
wait "$slow_pid" || true
sort -k2 -n "$scratch/times" | awk '{ t[NR] = $2; s[$1]++ } END {
	printf "curl: %d requests; statuses:", NR; for (k in s) printf " %s x%d", k, s[k];
	printf "; median %.3f s, largest %.3f s\n", t[int((NR + 1) / 2)], t[NR] }'

memory() { awk -v key="$1:" '$1 == key { printf "%.1f MiB", $2 / 1024 }' "/proc/$service_pid/status"; }
# The largest VmRSS while `pid` runs, sampled every 100 ms.
peak_while() {
	local most=0 now
	while kill -0 "$1" 2>/dev/null; do
		now=$(awk '/^VmRSS:/ {print $2}' "/proc/$service_pid/status")
		(( now > most )) && most=$now
		sleep 0.1
	done
	awk -v kb="$most" 'BEGIN { printf "%.1f MiB", kb / 1024 }'
}

echo "== 1000 POSTs from 16 addresses, a body byte every 8 s, for 40 s; curl GET / from another address meanwhile =="
"$driver" slow-bodies $port 1000 40 16 &
slow_pid=$!
pids+=("$slow_pid")
sleep 2
: >"$scratch/body_times"
while kill -0 "$slow_pid" 2>/dev/null; do
	curl -s -o /dev/null -m 10 -w '%{http_code} %{time_total}\n' --interface 127.0.0.99 "http://127.0.0.1:$port/" \
		>>"$scratch/body_times" || echo "000 10" >>"$scratch/body_times"
	sleep 2
done
wait "$slow_pid" || true
sort -k2 -n "$scratch/body_times" | awk '{ t[NR] = $2; s[$1]++ } END {
	printf "curl GET /: %d requests; statuses:", NR; for (k in s) printf " %s x%d", k, s[k];
	printf "; median %.3f s, largest %.3f s\n", t[int((NR + 1) / 2)], t[NR] }'

echo "== 600 POSTs each holding 1 MiB - 1 of body =="
sleep 1
echo "service memory before: $(memory VmRSS)"
"$driver" held-bodies $port 600 8 &
held_pid=$!
pids+=("$held_pid")
echo "service memory at its peak while they hold: $(peak_while "$held_pid")"
wait "$held_pid" || true
sleep 2
echo "service memory after they closed: $(memory VmRSS)"

echo "== one request of 100,000 fields =="
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(b"act=Login" + b"".join(b"&f%d=v" % i for i in range(100000)) + b"\0"))' \
	>"$scratch/fields.body"
curl -s -o /dev/null -m 120 -w "answered %{http_code} in %{time_total} s ($(stat -c %s "$scratch/fields.body") bytes compressed)\n" \
	--data-binary @"$scratch/fields.body" "http://127.0.0.1:$port/kzr_validate/server" || echo "no answer in 120 s"

echo "== $logins logins at once, each of another account =="
"$driver" logins $port "$logins" surge "$surge_password" || true
"$driver" hashes "$logins" 2
echo "service memory at its peak so far: $(memory VmHWM)"
echo "== $logins logins at once, all of one account =="
"$driver" logins $port "$logins" || true

echo "== the service =="
echo "peak memory: $(memory VmHWM)"
echo "largest thread count: $(cat "$scratch/threads" 2>/dev/null || echo ?)"
echo "log lines: $(grep -c . "$scratch/service.log"); refused with 408: $(grep -c ' 408 ' "$scratch/service.log" || true); busy: $(grep -c 'refused: busy' "$scratch/service.log" || true)"
