#!/usr/bin/env bash
# The end-to-end suite: builds the journey's network (scripts/lib/netns.sh
# draws it: client, local network with the validation service and an
# "internet" host, two nodes running openvpn and the node agent, game servers
# behind the nodes) and runs each test of the suite as one run of the program,
# inside the client's namespace, from a freshly seeded copy of the program
# folder.
#
#   journey.sh SUITE BUILD_DIR
#
# Nothing is sent beyond the run's own namespaces; everything goes when the
# script ends, however it ends.
set -euo pipefail

suite=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
NS_VERBOSE=${NS_VERBOSE:-0}
source "$here/../../scripts/lib/netns.sh"
source "$here/../../scripts/lib/client.sh"

qj_check_machine
qj_topology_up "$build/bin"
# Each node's address, namespace and openvpn server configuration: the lost
# link cases stop a node's server and start it again.
# The journey's game client, named by its full path as a user names a game's program.
game_program=$(cd "$build/bin" && pwd)/game_client
nodes="$QJ_NODE1_IP=$QJ_NODE1=$(echo "$QJ_WORK"/node1/server-*.conf),$QJ_NODE2_IP=$QJ_NODE2=$(echo "$QJ_WORK"/node2/server-*.conf)"

# Test, edition, 自动加速, stored line (2 电信, 0 自动: detected, 网通 here).
# The lost links come last: they take a node's openvpn away, and only the
# first brings it back.
cases=(
	"Journey.NetworkEditionRoutesTheChosenRegionThroughTheNodeAndLeavesNothingBehind 0 1 2"
	"Journey.GameEditionRoutesTheGamesNetworksAndLeavesTheRestDirect 1 1 2"
	"Journey.GameEditionLearnsAServerOfTheGamesProgramAndReportsItAfterTheDisconnect 1 1 2"
	"Journey.ARefusedVpnLoginShowsTheServicesMessageAndDialsNothing 0 0 2"
	"Journey.ADetectedNetcomLineConnectsThroughTheNodesNetcomAddresses 0 1 0"
	"Journey.AfterALostNodeComesBackAClickConnectsAgain 0 1 2"
	"Journey.ALostLinkShowsTheIdleLookAndIsReported 0 1 2"
)
failed=0
for entry in "${cases[@]}"; do
	read -r name edition accelerate line <<<"$entry"
	qj_client_folder "$build/program" demo_month month123 "$edition" "$accelerate" 0 "$line"
	# The game edition's user has named the game's program (the journey's game client).
	if [[ $edition == 1 ]]; then
		printf '[game/%s]\ngame.program=%s\n' "$QJ_GAME_ID" "$game_program" >>"$QJ_PROGRAM/user/demo_month/user.ini"
	fi
	start=$(wc -l <"$QJ_WORK/service.log")
	# The single-instance lock lives in a private /run/user, as for the program itself.
	if ! ip netns exec "$QJ_CLIENT" env JOURNEY_PROGRAM="$QJ_PROGRAM" JOURNEY_SERVICE_LOG="$QJ_WORK/service.log" \
		JOURNEY_SERVICE_LOG_START="$start" JOURNEY_ECHO_PORT="$QJ_ECHO_PORT" JOURNEY_NODES="$nodes" \
		JOURNEY_HG_IP="$QJ_HG_IP" JOURNEY_RB_IP="$QJ_RB_IP" JOURNEY_GAME_IP="$QJ_GAME_IP" \
		JOURNEY_INTERNET_IP="$QJ_INTERNET_IP" JOURNEY_GAME_ID="$QJ_GAME_ID" \
		JOURNEY_UNLISTED_GAME_IP="$QJ_UNLISTED_GAME_IP" JOURNEY_DIRECT_DELAY_MS="$QJ_DIRECT_DELAY_MS" \
		JOURNEY_TUNNEL_DELAY_MS="$QJ_TUNNEL_DELAY_MS" JOURNEY_GAME_PROGRAM="$game_program" \
		unshare --mount sh -c 'mount -t tmpfs journey /run/user && mkdir -m 700 /run/user/0 && exec "$@"' sh \
		"$suite" --gtest_filter="$name"; then
		failed=1
		echo "--- the program's log:" >&2
		grep -E 'quillon.ui_main|dialerr' "$QJ_LOG" | tail -40 >&2 || true
	fi
done
exit $failed
