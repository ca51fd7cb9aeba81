#!/bin/sh
# Where a Mac loads the driver from, and keeping its kext caches right when the driver comes or goes.
#   kext-install.sh folder [VERSION]   prints the extensions folder of OS X VERSION (default: this Mac's,
#                                      from sw_vers): /System/Library/Extensions before 10.9, whose kext
#                                      tools look nowhere else, /Library/Extensions from 10.9 on
#   kext-install.sh refresh FOLDER     marks the kext caches stale by touching FOLDER, as kextcache(8) asks
#                                      of installers, and waits while the system rebuilds them
#   kext-install.sh remove MANIFEST    after `make uninstall` removed the files MANIFEST lists (under
#                                      DESTDIR), removes the driver's emptied bundle folders too, and on a
#                                      Mac without DESTDIR refreshes the caches
set -eu
name=TevraDriver.kext
fail() { echo "kext-install.sh: $*" >&2; exit 1; }

case "${1:-}" in
folder)
  version=${2:-$(sw_vers -productVersion 2>/dev/null || true)}
  major=${version%%.*}
  minor=${version#"$major"}
  minor=${minor#.}
  minor=${minor%%.*}
  case "$major" in ''|*[!0-9]*) fail "not an OS X version: '$version'" ;; esac
  case "$minor" in *[!0-9]*) fail "not an OS X version: '$version'" ;; esac
  if [ "$major" -lt 10 ] || { [ "$major" -eq 10 ] && [ "${minor:-0}" -lt 9 ]; }; then
    echo /System/Library/Extensions
  else
    echo /Library/Extensions
  fi
  ;;
refresh)
  [ $# -eq 2 ] || fail "usage: kext-install.sh refresh FOLDER"
  touch "$2"
  # Rebuilds what the touch made stale (the prelinked kernel, the kext and personality caches) and
  # returns when that is done; the same option on 10.6 and every later kextcache.
  kextcache -update-volume /
  ;;
remove)
  [ $# -eq 2 ] || fail "usage: kext-install.sh remove MANIFEST"
  bundle=$(sed -n "s|^\(.*/$name\)/.*|\1|p" "$2" | head -n 1)
  [ -n "$bundle" ] || exit 0
  destdir=${DESTDIR:-}
  [ ! -d "$destdir$bundle" ] || find "$destdir$bundle" -depth -type d -empty -delete
  folder=${bundle%/"$name"}
  case "$destdir$folder" in
    /Library/Extensions|/System/Library/Extensions)
      [ "$(uname)" != Darwin ] || "$0" refresh "$folder" ;;
  esac
  ;;
*)
  fail "usage: kext-install.sh folder [VERSION] | refresh FOLDER | remove MANIFEST"
  ;;
esac
