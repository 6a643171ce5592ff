#!/usr/bin/env bash
# Checks the Debian package as a maintainer and a user would meet it:
#
#   check.sh PACKAGE.deb [BIN_FOLDER]
#
# - lintian reports no error (its warnings are printed);
# - the menu entry and the AppStream metadata validate;
# - everything under /opt/quillon is root's and read-only for everybody else;
# - the program links no web engine, its page helper quillon-web does;
# - dpkg installs it into a scratch root (its maintainer scripts run against
#   that root), the program gets CAP_NET_ADMIN as a file capability and
#   nothing else; removing it leaves none of its files, purging leaves nothing
#   of its own in dpkg's records;
# - with BIN_FOLDER (the peers of a build: validation-service, node-agent),
#   between install and removal, an ordinary user runs the installed program
#   through the whole journey with nothing but its file capability
#   (tests/package/user_journey.sh).
#
# dpkg runs inside a private network namespace, so the scripts' adapter
# clean-up can only ever touch that namespace.
set -euo pipefail

deb=$(realpath "$1")
bin=${2:+$(realpath "$2")}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
# The installed program folder is for everybody to read, as under /.
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
	echo "FAIL: $*" >&2
	failures=$((failures + 1))
}

echo "== lintian"
if ! lintian --fail-on error --tag-display-limit 0 "$deb"; then
	fail "lintian reports an error"
fi

echo "== contents"
dpkg-deb -x "$deb" "$scratch/unpacked"
desktop-file-validate "$scratch/unpacked/usr/share/applications/net.kestrun.quillon.desktop" ||
	fail "the menu entry does not validate"
appstreamcli validate --no-net "$scratch/unpacked/usr/share/metainfo/net.kestrun.quillon.metainfo.xml" ||
	fail "the AppStream metadata does not validate"
for size in 48 128 256; do
	[[ -s "$scratch/unpacked/usr/share/icons/hicolor/${size}x${size}/apps/quillon.png" ]] ||
		fail "no ${size}x${size} icon"
done
while read -r mode owner _ _ _ path; do
	path=${path#./}
	[[ $path == opt/quillon* ]] || continue
	[[ $owner == root/root ]] || fail "$path belongs to $owner"
	[[ ${mode:5:1} != w && ${mode:8:1} != w ]] || fail "$path is writable by others: $mode"
done < <(dpkg-deb -c "$deb")
for wanted in opt/quillon/quillon opt/quillon/quillon-web opt/quillon/driver/ksvpninstall opt/quillon/game.db \
	opt/quillon/image/Quillon/main.png opt/quillon/image/Marsel/main.png opt/quillon/dx.rut \
	opt/quillon/rasphone.pbk opt/quillon/ovpn.vpn opt/quillon/libkzr_portal.so; do
	[[ -e "$scratch/unpacked/$wanted" ]] || fail "$wanted is missing"
done
# The web engine lives only in the page helper quillon-web, a file without the
# program's capability: the program itself links none of it.
if ldd "$scratch/unpacked/opt/quillon/quillon" | grep -i webengine >&2; then
	fail "the program links the web engine"
fi
ldd "$scratch/unpacked/opt/quillon/quillon-web" | grep -qi webengine || fail "the page helper links no web engine"
depends=$(dpkg-deb -f "$deb" Depends)
for program in openvpn ppp pptp-linux xl2tpd pkexec; do
	grep -qE "(^|, )$program( |,|$)" <<<"$depends" || fail "Depends lacks $program: $depends"
done
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the computed library dependencies: $depends"

echo "== install, remove, purge in a scratch root"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root holds no other package, so dpkg is told to go on without
# the dependencies; what it says goes to a log, shown when a step fails.
dpkg_in_root() {
	if ! unshare --net dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends \
		"$@" >>"$scratch/dpkg.log" 2>&1; then
		cat "$scratch/dpkg.log" >&2
		fail "dpkg $*"
	fi
}
dpkg_in_root -i "$deb"
caps=$(getcap "$root/opt/quillon/quillon")
[[ $caps == *"cap_net_admin=ep" ]] || fail "the program's capability is '$caps'"
others=$(find "$root/opt/quillon" -type f ! -path "$root/opt/quillon/quillon" -exec getcap {} + | wc -l)
[[ $others -eq 0 ]] || fail "$others other files carry a capability"
if [[ -n $bin ]]; then
	echo "== the journey of an ordinary user"
	"$here/user_journey.sh" "$root/opt/quillon" "$bin" || fail "the user's journey"
fi
dpkg_in_root -r quillon
left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -type d | wc -l)
[[ $left -eq 0 ]] || fail "removal left $left files: $(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -type d)"
dpkg_in_root --purge quillon
[[ -z $(find "$root/var/lib/dpkg/info" -name 'quillon.*') ]] || fail "purge left dpkg records"

if [[ $failures -ne 0 ]]; then
	echo "package check: $failures failure(s)" >&2
	exit 1
fi
echo "package check: passed"
