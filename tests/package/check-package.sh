#!/bin/sh
# Builds the .deb, unpacks it into a throwaway root, and checks that the desktop entry, its launcher,
# the icons and the AppStream data are where they say, and that the dependencies were computed.
#   check-package.sh <build dir> <app id> <with coders: ON|OFF>
set -eu
build=$1 appid=$2 coders=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tolvane_*.deb) || fail "no .deb was built"
root="$work/root"
dpkg-deb -x "$deb" "$root"

for f in usr/bin/tolvane usr/bin/tolvane-desktop; do
    [ -x "$root/$f" ] || fail "$f missing or not executable"
done
if [ "$coders" = ON ]; then
    for f in usr/bin/l3enc.exe usr/bin/l3dec.exe; do [ -x "$root/$f" ] || fail "$f missing"; done
fi

desktop="$root/usr/share/applications/$appid.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not in usr/bin"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 256; do
    [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no $size px icon"
done

metainfo="$root/usr/share/metainfo/$appid.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "metainfo does not validate"
grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" || fail "metainfo names another entry"

depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q libqt6widgets6 || fail "Depends not computed: $depends"

# The launcher starts the program from a folder of its own, made on first use.
mkdir -p "$work/bin" "$work/home"
cp "$root/usr/bin/tolvane-desktop" "$work/bin/"
printf '#!/bin/sh\npwd\n' >"$work/bin/tolvane"
chmod +x "$work/bin/tolvane"
started_in=$(cd / && HOME="$work/home" XDG_DATA_HOME= "$work/bin/tolvane-desktop")
[ "$started_in" = "$work/home/.local/share/tolvane" ] || fail "started in '$started_in'"

echo "package ok: $(basename "$deb"), Depends: $depends"
