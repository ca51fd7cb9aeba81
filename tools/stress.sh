#!/bin/sh
# pidsift over damaged recordings under AddressSanitizer and UndefinedBehaviorSanitizer.
# usage: tools/stress.sh [BUILD [COUNT [FIRST]]]: BUILD is a fuzz build (make stress builds it; default
# build-fuzz), whose pidsift is sanitized and which holds tsgen and damage; COUNT recordings (default
# 24), numbered from FIRST (default 1): the number seeds the recording and its damage.
# Each recording is generated, damaged (bit errors, lost and repeated packets, a cut-off end, a PAT
# that changes mid-file) and run through pidsift in several modes, twice. A run fails on a sanitizer
# report, a crash, an exit status outside 0, 1, 2, 3, 5, 6, standard error other than the one line
# that says why a run failed (none on success), a recording that changed, or two runs that wrote
# different files.
set -eu
build=$(cd "${1:-build-fuzz}" && pwd)
count=${2:-24}
start=${3:-1}
pidsift=$build/source/pidsift/pidsift
tsgen=$build/tools/tsgen/tsgen
damage=$build/fuzz/damage
for tool in "$pidsift" "$tsgen" "$damage"; do
  [ -x "$tool" ] || { echo "stress: $tool is missing: run make stress" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tevra-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# Sanitizer reports get exit statuses of their own, outside pidsift's table.
export ASAN_OPTIONS=exitcode=86:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1

damages="flips drops dups cut patchange flips,drops,dups flips,drops,dups,cut,patchange"
failures=0
runs=0
statuses=""

fail() {
  echo "stress: FAIL $*" >&2
  failures=$((failures + 1))
}

# Runs pidsift with the words of $2 in a fresh directory $1 over $work/bad.ts; sets $status.
run() {
  rm -rf "$1"
  mkdir "$1"
  status=0
  (cd "$1" && exec "$pidsift" $2 -i ../bad.ts) >"$1.out" 2>"$1.err" || status=$?
}

i=$start
while [ "$i" -lt $((start + count)) ]; do
  packet=188
  [ $((i % 3)) -eq 0 ] && packet=204
  kinds=$(echo $damages | cut -d' ' -f$((i % 7 + 1)))
  "$tsgen" -t $((12 + i % 4 * 6)) -p $packet -r "$i" -j $((i % 5 * 97)) -o "$work/rec.ts"
  "$damage" $packet "$i" "$kinds" "$work/rec.ts" "$work/bad.ts"
  sum=$(cksum <"$work/bad.ts")
  for words in "-m 0 -s 1 -o out.ts" "-m $((1 + i % 3)) -s 2 -o hd.ts" "-m 16 -s 1 -c 3,4,2 -o a.ts,b.ts" \
      "-m 0 -c 5,5 -o cut.ts" "-m 16 -o none.ts"; do
    runs=$((runs + 1))
    what="recording $i ($packet, $kinds), pidsift $words"
    run "$work/first" "$words"
    first=$status
    run "$work/second" "$words"
    case $first in
      0|1|2|3|5|6) ;;
      *) fail "$what: exit status $first"; sed -n 1,30p "$work/first.err" >&2 ;;
    esac
    if [ "$first" -eq 0 ]; then
      [ -s "$work/first.err" ] && { fail "$what: it wrote to standard error"; sed -n 1,30p "$work/first.err" >&2; }
    elif [ "$(wc -l <"$work/first.err")" -ne 1 ] || ! grep -q '^pidsift: ' "$work/first.err"; then
      fail "$what: not one line on standard error for status $first"; sed -n 1,30p "$work/first.err" >&2
    fi
    [ "$status" -eq "$first" ] || fail "$what: exit status $first, then $status"
    diff -r "$work/first" "$work/second" >/dev/null || fail "$what: two runs wrote different files"
    [ "$(cksum <"$work/bad.ts")" = "$sum" ] || fail "$what: the recording changed"
    statuses="$statuses $first"
  done
  i=$((i + 1))
done

echo "stress: $runs command lines over $count damaged recordings, each run twice;" \
  "exit statuses:$(echo $statuses | tr ' ' '\n' | sort -n | uniq -c | awk '{printf " %s x%s", $2, $1}')"
if [ "$failures" -ne 0 ]; then
  echo "stress: $failures failures" >&2
  exit 1
fi
echo "stress: no failure"
