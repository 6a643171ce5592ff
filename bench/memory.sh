#!/usr/bin/env bash
# The client's memory in the states a user leaves it in, against a bare
# openvpn client on the same tunnel, for the program and every process below
# it (the browser panel's page helper quillon-web and its web engine's
# processes, openvpn): the proportional set size (PSS, from
# /proc/PID/smaps_rollup), the memory the tree holds with each page counted
# once (see tree_memory) and the sum of the resident sizes.
#
#   idle at the login window   a first start without 自动登录: the login window waits
#   shown and connected        自动登录 and 自动加速 over OpenVPN (模式三), the
#                              service's page in the browser panel
#   hidden and connected       the same, after a click on the window's minimise
#                              button has hidden it in the notification area
#   shown again                back through the tray icon's menu (打开主界面); the
#                              service's log says how often the page was asked for
#                              and the forum login posted
#   bare openvpn               openvpn with the program's template, same node
#
# MEMORY_SETTLE is the seconds each state is left to settle (10);
# MEMORY_DETAIL=FOLDER keeps each process's command line and smaps there, and
# a picture of the window shown again.
#
# The program runs on a virtual display (Xvfb) inside the client namespace of
# the journey's network (scripts/lib/netns.sh), with a small notification
# area standing in for the desktop's; scripts/lib/x11.py clicks.
#
#   bench/memory.sh BUILD_FOLDER
#
# BUILD_FOLDER holds a build of the program folder and the peers
# (validation-service, node-agent, delay_line). Needs root, openvpn, nft, Xvfb, xwininfo
# and python3 with libXtst.
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for file in "$build/program/quillon" "$build/bin/validation-service" "$build/bin/node-agent" "$build/bin/delay_line"; do
	[[ -e $file ]] || { echo "no $file: build the program and the peers first" >&2; exit 2; }
done
for tool in Xvfb xwininfo openvpn; do
	command -v "$tool" >/dev/null || { echo "missing: $tool (./scripts/deps installs it)" >&2; exit 2; }
done

QJ_PREFIX=qjm-$$
# shellcheck disable=SC2034  # read by scripts/lib/ns.sh
NS_VERBOSE=0
source "$source_dir/scripts/lib/netns.sh"
source "$source_dir/scripts/lib/client.sh"
qj_topology_up "$build/bin" >/dev/null

mkdir -p "$QJ_WORK/screen"
ns_bg "$QJ_CLIENT" "$QJ_WORK/xvfb.log" Xvfb -displayfd 1 -screen 0 1280x800x24 -fbdir "$QJ_WORK/screen" -nolisten tcp
for _ in $(seq 100); do [[ -s $QJ_WORK/xvfb.log ]] && break; sleep 0.1; done
display=:$(head -1 "$QJ_WORK/xvfb.log")
in_x() { ip netns exec "$QJ_CLIENT" env DISPLAY="$display" "$@"; }
# A notification area: the owner of the screen's system-tray selection, as a
# desktop's panel is, so the window hides in it. It docks each icon at the
# screen's top left corner (22 x 22), where a right click opens its menu.
cat >"$QJ_WORK/tray.py" <<'PY'
import ctypes
import struct

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
for call in ("XDefaultRootWindow", "XCreateSimpleWindow", "XInternAtom", "XGetSelectionOwner"):
    getattr(xlib, call).restype = ctypes.c_ulong
display = ctypes.c_void_p(xlib.XOpenDisplay(None))
root = ctypes.c_ulong(xlib.XDefaultRootWindow(display))
owner = ctypes.c_ulong(xlib.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0))
selection = ctypes.c_ulong(xlib.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0))
opcode = xlib.XInternAtom(display, b"_NET_SYSTEM_TRAY_OPCODE", 0)
xlib.XSetSelectionOwner(display, selection, owner, 0)
if xlib.XGetSelectionOwner(display, selection) != owner.value:
    raise SystemExit("another notification area runs")
xlib.XFlush(display)
print("tray", flush=True)
event = ctypes.create_string_buffer(192)  # an XEvent
CLIENT_MESSAGE, REQUEST_DOCK = 33, 0
while True:
    xlib.XNextEvent(display, event)
    if struct.unpack_from("i", event, 0)[0] != CLIENT_MESSAGE:
        continue
    message_type, = struct.unpack_from("L", event, 40)
    operation, icon = struct.unpack_from("LL", event, 64)  # data.l[1], data.l[2]
    if message_type != opcode or operation != REQUEST_DOCK:
        continue
    box = ctypes.c_ulong(xlib.XCreateSimpleWindow(display, root, 0, 0, 22, 22, 0, 0, 0))
    xlib.XMapWindow(display, box)
    xlib.XReparentWindow(display, ctypes.c_ulong(icon), box, 0, 0)
    xlib.XResizeWindow(display, ctypes.c_ulong(icon), 22, 22)
    xlib.XMapWindow(display, ctypes.c_ulong(icon))
    xlib.XFlush(display)
    print("docked", flush=True)
PY
# A click of BUTTON (1 left, 3 right) at X Y.
cat >"$QJ_WORK/click.py" <<'PY'
import ctypes
import sys
import time

button, x, y = map(int, sys.argv[1:4])
xlib, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(xlib.XOpenDisplay(None))
xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
xlib.XFlush(display)
time.sleep(0.2)
for pressed in (1, 0):
    xtst.XTestFakeButtonEvent(display, button, pressed, 0)
    xlib.XFlush(display)
    time.sleep(0.1)
PY
ns_bg "$QJ_CLIENT" "$QJ_WORK/tray.log" env DISPLAY="$display" python3 "$QJ_WORK/tray.py"
ns_wait_for "$QJ_WORK/tray.log" tray 10 >/dev/null

# PID: "processes PSS_KB HELD_KB RSS_KB breakdown" of PID and all below it.
# PSS shares a page among all the processes that map it, on the whole machine:
# it moves with what else runs (other programs of Qt or its web engine).
# HELD counts each page in memory that the tree maps once, whoever else maps
# it (from the page frames of /proc/PID/pagemap): what the tree holds;
# PID NAME: how many processes of that name run there; PID pids: their ids.
tree_memory() {
	python3 - "$@" <<'EOF'
import collections, os, struct, sys


def held_kb(pids):
    frames = set()
    for pid in pids:
        try:
            maps = open(f"/proc/{pid}/smaps").read().splitlines()
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            for line in maps:
                words = line.split()
                if words and "-" in words[0] and not words[0].endswith(":"):
                    start, end = (int(address, 16) for address in words[0].split("-"))
                elif words and words[0] == "Rss:" and int(words[1]) > 0:
                    pagemap.seek(start // 4096 * 8)
                    for (entry,) in struct.iter_unpack("<Q", pagemap.read((end - start) // 4096 * 8)):
                        if entry >> 63:  # present: bits 0-54 are the frame
                            frames.add(entry & ((1 << 55) - 1))
    return len(frames) * 4


children = collections.defaultdict(list)
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        children[int(stat.rsplit(")", 1)[1].split()[1])].append(int(entry))
tree, todo = [], [int(sys.argv[1])]
while todo:
    pid = todo.pop()
    tree.append(pid)
    todo += children[pid]
by_name = collections.defaultdict(lambda: [0, 0])
pss = rss = count = 0
for pid in tree:
    try:
        name = open(f"/proc/{pid}/comm").read().strip()
        fields = dict(line.split(":", 1) for line in open(f"/proc/{pid}/smaps_rollup") if ":" in line)
    except OSError:
        continue
    if "Pss" not in fields:
        continue
    kb = {key: int(value.split()[0]) for key, value in fields.items() if value.strip().endswith("kB")}
    own_pss = kb["Pss"]
    pss, rss, count = pss + own_pss, rss + kb["Rss"], count + 1
    by_name[name][0] += 1
    by_name[name][1] += own_pss
if len(sys.argv) > 2 and sys.argv[2] == "pids":
    print(*tree)
    sys.exit()
if len(sys.argv) > 2:
    print(by_name[sys.argv[2]][0])
    sys.exit()
parts = [f"{name}{' x' + str(n) if n > 1 else ''} {kb / 1024:.1f}" for name, (n, kb) in
         sorted(by_name.items(), key=lambda item: -item[1][1])]
print(count, pss, held_kb(tree), rss, ", ".join(parts))
EOF
}

keep_detail() {  # STATE PID
	local folder=$MEMORY_DETAIL/${1// /-} pid
	mkdir -p "$folder"
	for pid in $(tree_memory "$2" pids); do
		tr '\0' ' ' <"/proc/$pid/cmdline" >"$folder/$pid.cmdline" 2>/dev/null || true
		cp "/proc/$pid/smaps" "$folder/$pid.smaps" 2>/dev/null || true
	done
}

results=()
record() {  # STATE PID
	local memory
	memory=$(tree_memory "$2")
	[[ -z ${MEMORY_DETAIL:-} ]] || keep_detail "$1" "$2"
	results+=("$1|$memory")
	echo "$1: $memory" >&2
}

main_window_viewable() {  # whether a window of the main window's size shows
	local id
	for id in $(in_x xwininfo -root -tree | grep '("quillon"' | grep -E ' 685x464\+' | awk '{ print $1 }'); do
		in_x xwininfo -id "$id" | grep -q 'IsViewable' && return 0
	done
	return 1
}

viewable_windows() {  # x y width height of each of the program's windows on the screen
	local id
	for id in $(in_x xwininfo -root -tree | grep '("quillon"' | awk '{ print $1 }'); do
		in_x xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
			/Width:/ { w = $NF } /Height:/ { h = $NF } /IsViewable/ { print x, y, w, h }'
	done
}

main_window_box() {  # x y of the main window, the largest of the program's windows
	in_x xwininfo -root -tree | grep '("quillon"' |
		sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/' |
		awk '{ if ($3 * $4 > best) { best = $3 * $4; line = $1 " " $2 } } END { print line }'
}

settle=${MEMORY_SETTLE:-10}

# A first start without 自动登录: the login window waits for the user.
qj_client_folder "$build/program" demo_month month123 0 1 3
sed -i 's/^net.autologin=1/net.autologin=0/' "$QJ_PROGRAM/user/demo_month/user.ini"
qj_client_start DISPLAY="$display"
ns_wait_for "$QJ_LOG" "quillon.ui_main" 60 >/dev/null
sleep "$settle"
record "idle at the login window" "$QJ_CLIENT_PID"
qj_client_stop

# 自动登录 and 自动加速 over OpenVPN, as a user who chose 模式三 and installed its adapter.
qj_client_folder "$build/program" demo_month month123 0 1 3
ip netns exec "$QJ_CLIENT" "$QJ_PROGRAM/driver/ksvpninstall" install "$QJ_PROGRAM/driver/kestrunvpn.inf" kestrunvpn
qj_client_start DISPLAY="$display"
ns_wait_for "$QJ_LOG" "quillon.ui_main	look: 2" 90 >/dev/null
sleep "$settle"
record "shown and connected" "$QJ_CLIENT_PID"

# The window's minimise button (at 625,4 on it, 28 x 22) hides it in the notification area.
read -r x y < <(main_window_box)
in_x python3 "$source_dir/scripts/lib/x11.py" click $((x + 639)) $((y + 15))
web_processes() { echo $(($(tree_memory "$QJ_CLIENT_PID" quillon-web) + $(tree_memory "$QJ_CLIENT_PID" QtWebEngineProc))); }
for _ in $(seq 200); do (( $(web_processes) > 0 )) || break; sleep 0.1; done
sleep "$settle"
if main_window_viewable; then
	echo "the main window still shows after the click on its minimise button" >&2
	exit 1
fi
record "hidden and connected" "$QJ_CLIENT_PID"

# Back from the tray as a user comes back: a right click on the icon, then
# 打开主界面, the first item of its menu (x11.py clicks the left button only).
ns_wait_for "$QJ_WORK/tray.log" docked 10 >/dev/null
in_x python3 "$QJ_WORK/click.py" 3 11 11
sleep 1
menu=$(viewable_windows | awk '$1 < 40 && $2 < 40 && $4 > 40 { print $1, $2; exit }')
[[ -n $menu ]] || { echo "no menu opened on the tray icon" >&2; exit 1; }
read -r x y <<<"$menu"
in_x python3 "$QJ_WORK/click.py" 1 $((x + 30)) $((y + 14))
for _ in $(seq 100); do main_window_viewable && break; sleep 0.1; done
main_window_viewable || { echo "the main window did not come back from the tray" >&2; exit 1; }
sleep "$settle"
record "shown again" "$QJ_CLIENT_PID"
if [[ -n ${MEMORY_DETAIL:-} ]]; then
	read -r x y < <(main_window_box)
	python3 "$source_dir/scripts/lib/x11.py" png "$QJ_WORK/screen/Xvfb_screen0" "$MEMORY_DETAIL/shown-again.png" "$x" "$y" 685 464
fi
echo "the service's page asked for $(grep -c 'GET /ad/51/' "$QJ_WORK/service.log") times," \
	"the forum login posted $(grep -c 'POST /postlogin.php' "$QJ_WORK/service.log") times" >&2
qj_client_stop
ip -n "$QJ_CLIENT" link del kestrunvpn 2>/dev/null || true

# Bare openvpn on the node the program chose, with the program's template.
qj_bare_openvpn_config "$(sed -n 's/^server.servip=//p' "$QJ_PROGRAM/user/demo_month/user.ini")"
qj_bare_openvpn_up
sleep "$settle"
record "bare openvpn, same tunnel" "$BARE_PID"
kill "$BARE_PID"
wait "$BARE_PID" 2>/dev/null || true

printf '\n%-28s %9s %9s %9s %9s  %s\n' state processes "PSS MB" "held MB" "RSS MB" "PSS by process (MB)"
for result in "${results[@]}"; do
	IFS='|' read -r state memory <<<"$result"
	read -r count pss held rss parts <<<"$memory"
	awk -v s="$state" -v n="$count" -v p="$pss" -v u="$held" -v r="$rss" -v parts="$parts" \
		'BEGIN { printf "%-28s %9s %9.1f %9.1f %9.1f  %s\n", s, n, p / 1024, u / 1024, r / 1024, parts }'
done
