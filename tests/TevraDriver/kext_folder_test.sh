#!/bin/sh
# The extensions folder the driver's install rule picks for each OS X version, and a version it cannot read.
# Usage: kext_folder_test.sh KEXT_INSTALL_SCRIPT
set -u
script=$1
status=0
for case in 10.6:/System/Library/Extensions 10.8.5:/System/Library/Extensions 10.9:/Library/Extensions \
            10.10:/Library/Extensions 10.15.7:/Library/Extensions 11.7.10:/Library/Extensions 14:/Library/Extensions; do
  version=${case%%:*}
  want=${case#*:}
  got=$("$script" folder "$version" 2>&1)
  [ "$got" = "$want" ] || { echo "FAIL: $version gave '$got', not $want" >&2; status=1; }
done
for version in Mavericks 10.x; do
  if "$script" folder "$version" >/dev/null 2>&1; then
    echo "FAIL: the unreadable version '$version' gave a folder" >&2
    status=1
  fi
done
exit $status
