#!/bin/sh
# Fuzzes the named targets in DIR, the fuzz folder of a fuzz build (all of them when none is
# named), for SECONDS in all, shared evenly. Corpora grow in DIR/corpus from the seeds in
# DIR/seeds; a finding fails the run and leaves its input in DIR/findings/TARGET/ and the
# fuzzer's report in DIR/logs/TARGET.log. A TARGET.dict beside this script gives the fuzzer the
# target's words.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR SECONDS [TARGET...]" >&2
  exit 2
fi
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
total=$2
shift 2
if [ $# -eq 0 ]; then
  for target in "$dir"/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] && [ "${target##*/}" != fuzz_seeds ] && set -- "$@" "${target##*/}"
  done
fi
each=$((total / $#))
[ "$each" -ge 1 ] || each=1

status=0
for target in "$@"; do
  corpus=$dir/corpus/$target
  findings=$dir/findings/$target
  log=$dir/logs/$target.log
  if [ ! -x "$dir/$target" ]; then
    echo "$target: no such fuzz target in $dir" >&2
    status=1
    continue
  fi
  mkdir -p "$corpus" "$dir/seeds/$target" "$findings" "$dir/logs"
  dict=
  [ -f "$here/$target.dict" ] && dict=-dict=$here/$target.dict
  if "$dir/$target" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $dict \
      -artifact_prefix="$findings/" "$corpus" "$dir/seeds/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
    echo "$target: $runs runs in ${each} s, $speed/s, $cov, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "$target: FINDING (input in $findings/, report in $log)"
    grep -E 'ERROR|runtime error|Fuzz check|SUMMARY|Test unit written' "$log" | head -n 20
    status=1
  fi
done
exit $status
