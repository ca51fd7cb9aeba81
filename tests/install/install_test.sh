#!/bin/sh
# The installed suite: `make install DESTDIR=...` lays out the documented tree and its programs run
# from there; the man pages render without warnings; `make uninstall` takes it away again; `make package`
# gives a .deb with that tree.
# With CI=true and as root, the .deb is also installed with apt-get, used, and removed again.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr/local >/dev/null
root=$dest/usr/local
for f in bin/pidsift bin/tsinfo bin/wakesched share/man/man1/pidsift.1 share/man/man1/tsinfo.1 \
         share/man/man1/wakesched.1; do
    [ -f "$root/$f" ] || fail "make install left out $f"
done
# make uninstall removes what the manifest lists.
for f in bin/tsinfo share/man/man1/tsinfo.1; do
    grep -qx "/usr/local/$f" "$build/install_manifest.txt" || fail "the install manifest lacks $f"
done

if [ -d "$build/source/guard/ShutdownGuard.app" ]; then
    [ -x "$root/lib/GNUstep/Applications/ShutdownGuard.app/ShutdownGuard" ] || fail "make install left out the guard"
    [ -f "$root/lib/GNUstep/Applications/ShutdownGuard.app/Resources/en.lproj/Localizable.strings" ] ||
        fail "make install left out the guard's strings"
fi

# The programs run from where they were installed.
"$root/bin/pidsift" > "$work/usage" || fail "pidsift without options did not exit 0"
grep -q '^Usage   : pidsift -m <mode>' "$work/usage" || fail "pidsift printed no usage text"
"$build/tools/tsgen/tsgen" -t 2 -o "$work/rec.ts" || fail "tsgen could not make a sample"
"$root/bin/tsinfo" --json "$work/rec.ts" > "$work/json" || fail "tsinfo could not read a sample"
grep -q '"packet_size":188,"packets":' "$work/json" || fail "tsinfo printed no report: $(cat "$work/json")"
PM_EVENTS_FILE=$work/events "$root/bin/wakesched" 1 1800000000 me wake || fail "wakesched could not schedule"
grep -q '^1800000000 me wake$' "$work/events" || fail "wakesched stored no event"
PM_EVENTS_FILE=$work/events "$root/bin/wakesched" 0 1800000000 me wake || fail "wakesched could not cancel"
if [ -x "$root/bin/kexthost" ]; then
    kext=$root/lib/tevra/TevraDriver.kext
    for class in IOUSBDevice IOUSBHostDevice; do
        out=$("$root/bin/kexthost" -c $class -v 0xffff -p 0xffff "$kext")
        [ "$out" = "$(printf 'TevraDriver::init()\nTevraDriver::finalize')" ] ||
            fail "installed driver as $class printed: $out"
    done
    # The modes a Mac demands of a kext: nothing writable but by its owner.
    [ -z "$(find "$kext" \( -type d ! -perm 755 \) -o \( -type f ! -perm 644 \))" ] ||
        fail "installed driver has files or folders not 644 or 755"
fi

# The man pages render cleanly and pass mandoc's lint.
for page in pidsift tsinfo wakesched; do
    MANPAGER=cat man --warnings -l "$root/share/man/man1/$page.1" >/dev/null 2>"$work/warnings"
    [ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "$page.1 has warnings"; }
done
for page in pidsift tsinfo wakesched; do
    mandoc -T lint -W warning "$root/share/man/man1/$page.1" || fail "mandoc finds fault with $page.1"
done

# make uninstall takes everything away again, the driver's bundle folders included.
make -C "$(dirname "$0")/../.." --no-print-directory -s uninstall BUILD="$build" DESTDIR="$dest"
[ -z "$(find "$root" -type f)" ] || fail "uninstalling left files: $(find "$root" -type f | head -n 3)"
[ ! -e "$root/lib/tevra/TevraDriver.kext" ] || fail "uninstalling left the driver's bundle folders"

# The package holds the same tree under /usr.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/tevra_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for f in usr/bin/pidsift usr/bin/tsinfo usr/bin/wakesched usr/share/man/man1/pidsift.1 \
         usr/share/man/man1/tsinfo.1 usr/share/man/man1/wakesched.1; do
    grep -qx "./$f" "$work/contents" || fail "the package lacks $f"
done
dpkg-deb -f "$deb" Depends | grep -q 'libaribb24-0' || fail "the package does not depend on libaribb24-0"

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
    trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tevra >/dev/null; rm -rf "$work"' EXIT
    /usr/bin/pidsift | grep -q '^Usage' || fail "the installed pidsift does not run"
    /usr/bin/tsinfo -b "$work/rec.ts" | grep -q '^    drops 0, errors 0, scrambled 0$' || fail "the installed tsinfo does not run"
    PM_EVENTS_FILE=$work/events2 /usr/bin/wakesched 1 1800000000 me wake || fail "the installed wakesched does not run"
    [ "$(man -w pidsift)" = /usr/share/man/man1/pidsift.1 ] || fail "man does not find pidsift(1)"
    echo "installed and ran $(basename "$deb")"
fi
echo "install layout, man pages and package checked"
