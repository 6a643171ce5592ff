# The client of the journey: a copy of the built program folder seeded the
# way a user who ticked 自动登录 and 自动加速 leaves it, started inside the
# client namespace of scripts/lib/netns.sh, followed through its debug log.

# qj_client_folder PROGRAM_FOLDER ACCOUNT PASSWORD EDITION [AUTOACCELERATE [DIAL [LINE]]]:
# sets QJ_PROGRAM, a copy of PROGRAM_FOLDER with the journey's CA and the
# debug log on, seeded by qj_seed_settings with the other arguments.
qj_client_folder() {
	local build_program=$1
	shift
	QJ_PROGRAM=$QJ_WORK/program
	rm -rf "$QJ_PROGRAM"
	cp -a "$build_program" "$QJ_PROGRAM"
	cp "$QJ_CA" "$QJ_PROGRAM/ovpn-ca.crt"
	sed -i 's/^log=.*/log=run.log/' "$QJ_PROGRAM/settings.ini"
	qj_seed_settings "$QJ_PROGRAM" "$@"
	QJ_LOG=$QJ_PROGRAM/run.log
}

# qj_seed_settings FOLDER ACCOUNT PASSWORD EDITION [AUTOACCELERATE [DIAL [LINE]]]:
# the settings a user who ticked 自动登录 (and 自动加速) leaves, written into
# FOLDER under the names they have in the program folder (login.ini,
# user/version.ini, user/ACCOUNT/user.ini): the program folder of a build,
# or an installed program's $XDG_CONFIG_HOME/quillon. EDITION 0 is the
# network accelerator, 1 the game accelerator (with the journey's game
# chosen); AUTOACCELERATE is 1 unless 0; DIAL is the stored dial mode, 0
# (自动, the default) or 1 to 3 (模式一 to 模式三, as the dial-mode window
# stores a chosen one); LINE is the stored line, 2 (电信, the default) or 0
# (自动: the program detects it, and the client's address is on 网通). The
# password is stored in clear, as an older settings file holds it; the program
# seals it at its first save.
qj_seed_settings() {
	local folder=$1 account=$2 password=$3 edition=$4 accelerate=${5:-1} dial=${6:-0} line=${7:-2}
	local dial_auto=$((dial == 0)) dial_name=自动 line_name=电信
	[[ $line == 0 ]] && line_name=自动
	case $dial in 1) dial_name=模式一 ;; 2) dial_name=模式二 ;; 3) dial_name=模式三 ;; esac
	mkdir -p "$folder/user/$account"
	printf '[version]\nversionType=%s\nversionName=\n' "$edition" >"$folder/user/version.ini"
	printf '[userlist]\n%s=%s\n[lastuser]\nuser=%s\n' "$account" "$account" "$account" >"$folder/login.ini"
	{
		printf '[%s]\n' "$account"
		printf 'login.account=%s\nlogin.password=%s\nlogin.remember=1\n' "$account" "$password"
		printf 'login.version=%s\n' "$edition"
		printf 'server.auto=1\nserver.servip=\nserver.servname=自动\n'
		# A Telecom line, as the line window stores it, or the automatic one.
		printf 'server.localnet_1=%s\nserver.localnet=%s\n' "$line" "$line_name"
		printf 'servernet.localNet_1=%s\nservernet.localNet=%s\n' "$line" "$line_name"
		printf 'serverGame.localNet_1=%s\nserverGame.localNet=%s\n' "$line" "$line_name"
		printf 'dial.auto=%s\ndial.dial=%s\ndial.dialname=%s\n' "$dial_auto" "$dial" "$dial_name"
		printf 'servernet.dialAuto=%s\nservernet.dial=%s\nservernet.serverIp=\n' "$dial_auto" "$dial"
		printf 'serverGame.dialAuto=%s\nserverGame.dial=%s\nserverGame.serverIp=\n' "$dial_auto" "$dial"
		if [[ $edition == 1 ]]; then
			printf 'game.id=%s\ngame.Name=坦克世界\nserverGame.gameName=坦克世界\nserverGame.gameId=%s\n' \
				"$QJ_GAME_ID" "$QJ_GAME_ID"
		fi
		printf 'net.autologin=1\nnet.autoaccelerate=%s\n' "$accelerate"
	} >"$folder/user/$account/user.ini"
}

# qj_client_start [ENV=VALUE...]: starts the program in the client namespace.
# Its single-instance lock lives in a private /run/user, so a copy of the
# program running elsewhere on this machine neither blocks it nor is ended.
qj_client_start() {
	ns_pretty "$QJ_CLIENT" "$QJ_PROGRAM/quillon &"
	ip netns exec "$QJ_CLIENT" env "$@" unshare --mount sh -c \
		'mount -t tmpfs journey /run/user && mkdir -m 700 /run/user/0 && exec "$0"' \
		"$QJ_PROGRAM/quillon" >"$QJ_WORK/client.out" 2>&1 &
	QJ_CLIENT_PID=$!
	NS_PIDS+=($QJ_CLIENT_PID)
}

# qj_client_stop: asks the program to end (as the session's end does) and
# waits for its orderly shutdown.
qj_client_stop() {
	kill -TERM "$QJ_CLIENT_PID" 2>/dev/null || return 0
	local tenths=300
	while kill -0 "$QJ_CLIENT_PID" 2>/dev/null && (( tenths-- > 0 )); do sleep 0.1; done
	wait "$QJ_CLIENT_PID" 2>/dev/null || true
}

# The status texts the window showed, in order, one a line.
qj_client_statuses() {
	sed -n 's/.*quillon\.ui_main.*status: //p' "$QJ_LOG" 2>/dev/null
}

# The program's routes through the tunnel adapter.
qj_tunnel_routes() {
	ip -n "$QJ_CLIENT" route show dev kestrunvpn 2>/dev/null
}

# qj_route_dev ADDRESS: the device the client's table picks for ADDRESS.
qj_route_dev() {
	ip -n "$QJ_CLIENT" route get "$1" 2>/dev/null | sed -n 's/.* dev \([^ ]*\).*/\1/p' | head -1
}

# qj_window_box DISPLAY: x y width height of the program's main window on
# the virtual display, the largest of its windows (the pop-up is one too).
qj_window_box() {
	ip netns exec "$QJ_CLIENT" env DISPLAY="$1" xwininfo -root -tree | grep '("quillon"' |
		sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/' |
		awk '{ if ($3 * $4 > best) { best = $3 * $4; line = $0 } } END { print line }'
}

# qj_click_connect DISPLAY: a click on the main window's connect button.
qj_click_connect() {
	local x y
	read -r x y _ <<<"$(qj_window_box "$1")"
	[[ -n $x ]] || return 1
	ip netns exec "$QJ_CLIENT" env DISPLAY="$1" python3 "$QJ_HERE/x11.py" click $((x + 588 + 38)) $((y + 370 + 35))
}

# qj_bare_openvpn_config NODE: the configuration of a bare openvpn for NODE
# ($QJ_WORK/bare.conf: the program's template, a plain tun device, no route of
# its own) and the demo account's credentials ($QJ_WORK/credentials).
qj_bare_openvpn_config() {
	sed -e "s/@host/$1/; s/@port/8000/" "$QJ_PROGRAM/ovpn.vpn" >"$QJ_WORK/bare.conf"
	printf 'dev tun\ndisable-dco\nroute-noexec\n' >>"$QJ_WORK/bare.conf"
	(umask 077 && printf 'demo_month\nmonth123\n' >"$QJ_WORK/credentials")
}

# qj_bare_openvpn_up: starts that bare openvpn in the client namespace and
# returns once its tunnel is up. Its pid is in BARE_PID; it is ended with the
# namespaces.
qj_bare_openvpn_up() {
	coproc BARE { exec ip netns exec "$QJ_CLIENT" openvpn --cd "$QJ_PROGRAM" --config "$QJ_WORK/bare.conf" \
		--auth-user-pass "$QJ_WORK/credentials" 2>&1; }
	NS_PIDS+=("$BARE_PID")
	local line
	while IFS= read -r line <&"${BARE[0]}"; do
		[[ $line == *"Initialization Sequence Completed"* ]] && break
	done
}
