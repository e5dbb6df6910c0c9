#!/bin/sh
# Builds the .deb, runs lintian on it, unpacks it into a throwaway root, and checks that the desktop entry,
# its launcher, the icons, the AppStream data and the manual pages are where they say, that the binaries
# are hardened, and that the dependencies were computed.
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

# No error and no warning; infos and pedantic tags are left to judgement.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports the lines above"; fi

for f in usr/bin/tolvane usr/bin/tolvane-desktop; do
    [ -x "$root/$f" ] || fail "$f missing or not executable"
done
if [ "$coders" = ON ]; then
    for f in usr/bin/l3enc.exe usr/bin/l3dec.exe; do [ -x "$root/$f" ] || fail "$f missing"; done
fi

for f in "$root"/usr/bin/*; do
    name=$(basename "$f")
    [ -s "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
    file -b "$f" | grep -q ELF || continue
    readelf -h "$f" | grep -q 'Type:.*DYN' || fail "$name is not position-independent"
    readelf -d "$f" | grep -q 'BIND_NOW' || fail "$name is not linked with -z now"
    readelf -lW "$f" | grep -q 'GNU_RELRO' || fail "$name has no RELRO segment"
    readelf --dyn-syms -W "$f" | grep -q '__stack_chk_fail' || fail "$name has no stack protector"
done
for f in copyright changelog.gz; do [ -s "$root/usr/share/doc/tolvane/$f" ] || fail "no $f"; done
head -n 1 "$root/usr/share/doc/tolvane/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "copyright is not machine-readable"

desktop="$root/usr/share/applications/$appid.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not in usr/bin"
# "Open With": the entry takes files, of the kinds the main window takes, and AppStream says so too.
grep -qx 'Exec=tolvane-desktop %F' "$desktop" || fail "the desktop entry does not take files"
mimes="audio/x-wav audio/wav audio/mpeg audio/x-aiff audio/basic"
listed=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' ')
for mime in $mimes; do
    case " $listed " in *" $mime "*) ;; *) fail "the desktop entry lists no $mime" ;; esac
done
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 256; do
    [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no $size px icon"
done

metainfo="$root/usr/share/metainfo/$appid.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "metainfo does not validate"
grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" || fail "metainfo names another entry"
for mime in $mimes; do
    grep -q "<mediatype>$mime</mediatype>" "$metainfo" || fail "metainfo names no $mime"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q libqt6widgets6 || fail "Depends not computed: $depends"

# The launcher starts the program from a folder of its own, made on first use. A stand-in tolvane prints
# where it started and with what, and a stand-in getent plays the password database.
mkdir -p "$work/bin" "$work/home" "$work/cwd"
cp "$root/usr/bin/tolvane-desktop" "$work/bin/"
printf '#!/bin/sh\npwd\necho "args:$*"\n' >"$work/bin/tolvane"
printf '#!/bin/sh\n[ -n "${PWHOME-}" ] || exit 2\necho "me:x:$(id -u):0::$PWHOME:/bin/sh"\n' >"$work/bin/getent"
chmod +x "$work/bin/tolvane" "$work/bin/getent"
# Arguments: env's -u options first, then assignments.
launch() { (cd "$work/cwd" && env "$@" PATH="$work/bin:$PATH" "$work/bin/tolvane-desktop"); }
expect() {
    want=$1
    shift
    got=$(launch "$@" | head -n 1) || true
    [ "$got" = "$want" ] || fail "launcher with $*: started in '$got', not '$want'"
}
expect "$work/home/.local/share/tolvane" HOME="$work/home" XDG_DATA_HOME=
expect "$work/xdg/tolvane" HOME="$work/home" XDG_DATA_HOME="$work/xdg"
expect "$work/home/.local/share/tolvane" HOME="$work/home" XDG_DATA_HOME=relative/data
[ ! -e "$work/cwd/relative" ] || fail "a relative XDG_DATA_HOME was used"
expect "$work/pw/.local/share/tolvane" -u HOME PWHOME="$work/pw" XDG_DATA_HOME=
# No home at all: tolvane is started only to say so, and the launcher fails.
status=0
out=$(launch -u HOME -u PWHOME XDG_DATA_HOME= 2>"$work/launch.err") || status=$?
[ "$status" -eq 1 ] || fail "launcher without a home exited with $status"
echo "$out" | grep -qx 'args:--no-home' || fail "launcher without a home did not ask tolvane to say so: $out"
grep -q 'no home folder' "$work/launch.err" || fail "launcher without a home printed no reason"

echo "package ok: $(basename "$deb"), Depends: $depends"
