#!/bin/sh
# Measures pidsift against cp of the same recording on tmpfs: wall time (hyperfine, medians) and
# peak memory (GNU time). Recordings are generated once, outside the repository.
# Usage: bench/run.sh BUILD_DIR   (BENCH_DIR: where the recordings live, default /dev/shm/tevra-bench;
#                                  BENCH_ROUNDS x BENCH_RUNS: runs per command, default 15 x 1)
set -eu
build=$(cd "${1:-build}" && pwd)
pidsift=$build/source/pidsift/pidsift
tsgen=$build/tools/tsgen/tsgen
dir=${BENCH_DIR:-/dev/shm/tevra-bench}
runs=${BENCH_RUNS:-1}
mkdir -p "$dir"
cd "$dir"

recording() { # name bytes packet-length
    [ -s "$1" ] || "$tsgen" --bytes "$2" --packet "$3" --output "$1"
}
recording ts188-1G.ts 1G 188
recording ts204-1G.ts 1G 204
recording ts188-100M.ts 100M 188

# pidsift's arguments for each case; five cuts of a minute each.
case_args() {
    case $1 in
    mode0) echo "-m 0 -s 2" ;;
    mode1) echo "-m 1 -s 2" ;;
    mode16) echo "-m 16 -s 2 -c 60,60,60,60,60" ;;
    esac
}

results=$dir/results
rm -rf "$results" out
mkdir -p "$results" out
# cp and pidsift take turns run by run, so that both see the same state of the machine; one
# untimed run of each comes first.
rounds=${BENCH_ROUNDS:-15}
for input in ts188-1G.ts ts204-1G.ts; do
    for c in mode0 mode1 mode16; do
        round=0
        while [ "$round" -le "$rounds" ]; do
            hyperfine --style none --runs "$runs" --export-json "$results/$input-$c-$round.json" \
                --prepare "rm -f out/*" \
                -n cp "cp $input out/copy.ts" \
                -n pidsift "$pidsift $(case_args $c) -i $input -o out/piece.ts" >/dev/null
            round=$((round + 1))
        done
        rm "$results/$input-$c-0.json"
    done
done

# The discovery passes alone: the output goes to a full device, so the run ends at its first block.
for input in ts188-100M.ts ts188-1G.ts; do
    hyperfine --style none --warmup 1 --runs "$runs" -i --export-json "$results/$input-discovery.json" \
        -n discovery "$pidsift -m 0 -s 2 -i $input -o /dev/full" >/dev/null
done

peak() { # peak resident memory in KiB of one run
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
mem100=$(peak "$pidsift" -m 16 -s 2 -c 60,60,60,60,60 -i ts188-100M.ts -o out/m.ts)
mem1g=$(peak "$pidsift" -m 16 -s 2 -c 60,60,60,60,60 -i ts188-1G.ts -o out/m.ts)
rm -rf out

python3 - "$results" "$mem100" "$mem1g" <<'PY'
import glob, json, os, statistics, sys
results, mem100, mem1g = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def samples(pattern):
    times = {}
    for name in sorted(glob.glob(os.path.join(results, pattern))):
        with open(name) as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {command: statistics.median(t) for command, t in times.items()}
print("| recording | case | cp (s) | pidsift (s) | pidsift / cp |")
print("|---|---|---|---|---|")
for rec in ("ts188-1G.ts", "ts204-1G.ts"):
    for case, label in (("mode0", "mode 0, one-seg dropped"), ("mode1", "mode 1, one HD service"),
                        ("mode16", "mode 16, five cuts")):
        m = samples(f"{rec}-{case}-*.json")
        print(f"| 1 GB, {rec[2:5]}-byte packets | {label} | {m['cp']:.3f} | {m['pidsift']:.3f} | {m['pidsift'] / m['cp']:.2f} |")
d100 = samples("ts188-100M.ts-discovery.json")["discovery"]
d1g = samples("ts188-1G.ts-discovery.json")["discovery"]
print()
print("| measure | 100 MB recording | 1 GB recording |")
print("|---|---|---|")
print(f"| discovery passes alone (s) | {d100:.4f} | {d1g:.4f} |")
print(f"| peak resident memory, mode 16 (KiB) | {mem100} | {mem1g} |")
PY
