#!/bin/sh
# Measures pidsift against cp of the same recording on tmpfs, and against cat when both read it from
# a pipe: wall time (hyperfine, medians) and peak memory (GNU time); and tsinfo's check of a recording
# against cat reading it. Recordings are generated once, outside the repository.
# Usage: bench/run.sh BUILD_DIR   (BENCH_DIR: where the recordings live, default /dev/shm/tevra-bench;
#                                  BENCH_ROUNDS x BENCH_RUNS: runs per command, default 15 x 1)
set -eu
build=$(cd "${1:-build}" && pwd)
pidsift=$build/source/pidsift/pidsift
tsinfo=$build/source/tsinfo/tsinfo
tsgen=$build/tools/tsgen/tsgen
dir=${BENCH_DIR:-/dev/shm/tevra-bench}
runs=${BENCH_RUNS:-1}
mkdir -p "$dir"
cd "$dir"

recording() { # name bytes packet-length [tsgen options]
    name=$1 bytes=$2 length=$3
    shift 3
    [ -s "$name" ] || "$tsgen" --bytes "$bytes" --packet "$length" "$@" --output "$name"
}
recording ts188-1G.ts 1G 188
recording ts204-1G.ts 1G 204
recording ts188-100M.ts 100M 188
recording ts188-300M.ts 300M 188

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
# The two commands take turns run by run, so that both see the same state of the machine; one
# untimed run of each comes first.
rounds=${BENCH_ROUNDS:-15}
alternate() { # results-name copy-command pidsift-command
    round=0
    while [ "$round" -le "$rounds" ]; do
        hyperfine --style none --runs "$runs" --export-json "$results/$1-$round.json" \
            --prepare "rm -f out/*" -n copy "$2" -n pidsift "$3" >/dev/null
        round=$((round + 1))
    done
    rm "$results/$1-0.json"
}
for input in ts188-1G.ts ts204-1G.ts; do
    for c in mode0 mode1 mode16; do
        alternate "$input-$c" "cp $input out/copy.ts" "$pidsift $(case_args $c) -i $input -o out/piece.ts"
    done
done
# Times pidsift with the arguments that args_of gives each name, in turn run by run, the order reversed
# every other round: a run right after another differs by several percent from one after a pause.
in_turn() { # results-name args-function name...
    label=$1 args_of=$2
    shift 2
    names=$*
    round=0
    while [ "$round" -le "$rounds" ]; do
        order=$names
        [ $((round % 2)) -eq 0 ] || order=$(printf '%s\n' $names | sed -n '1!G;h;$p')
        set --
        for name in $order; do
            set -- "$@" -n "$name" "$pidsift $($args_of "$name") -o out/piece.ts"
        done
        hyperfine --style none --runs "$runs" --export-json "$results/$label-$round.json" --prepare "rm -f out/*" \
            "$@" >/dev/null
        round=$((round + 1))
    done
    rm "$results/$label-0.json"
}

# What reading the tables costs: the same run by default (following the learnt services), following
# nothing (-F), every service (-f) and cutting at the programmes (-e). The recording's EIT names a new
# programme every ten minutes.
recording programmes-1G.ts 1G 188 --programmes 600,600,600,600,600,600,600,600,600,600
flags_of() { # name
    case $1 in plain) ;; unfollowed) printf -- "-F " ;; follow) printf -- "-f " ;; programmes) printf -- "-e " ;; esac
    echo "-m 0 -s 2 -i programmes-1G.ts"
}
in_turn flags flags_of plain unfollowed follow programmes

# -k beside the same cuts without it. The recording's pictures are random bytes, so each cut waits its 5 s.
cuts_of() { # name
    case $1 in plain) ;; keyframes) printf -- "-k " ;; esac
    echo "-m 16 -s 2 -c 60,60,60,60,60 -i ts188-1G.ts"
}
in_turn keyframes cuts_of plain keyframes

# What rewriting the tables costs: the first HD service by its mode, by its id (-n, which rewrites the PAT,
# SDT and EIT) and by its mode with -r.
first_hd_of() { # name
    case $1 in mode) printf -- "-m 1" ;; byid) printf -- "-n 1024" ;; rewritten) printf -- "-m 1 -r" ;; esac
    echo " -s 2 -i ts188-1G.ts"
}
in_turn byid first_hd_of mode byid rewritten

# From a pipe, cp's copy inside the kernel is out of reach; the fair measure is the plainest filter
# behind the same pipe, a cat that reads each block and writes it out.
for c in mode0 mode1 mode16; do
    alternate "piped-$c" "cat ts188-1G.ts | cat > out/copy.ts" \
        "cat ts188-1G.ts | $pidsift $(case_args $c) -i - -o out/piece.ts"
done

# tsinfo's full report beside cat, the plainest read of every byte, in turn run by run.
for input in ts188-1G.ts ts204-1G.ts; do
    round=0
    while [ "$round" -le "$rounds" ]; do
        hyperfine --style none --runs "$runs" --export-json "$results/tsinfo-$input-$round.json" \
            -n cat "cat $input" -n tsinfo "$tsinfo $input" >/dev/null
        round=$((round + 1))
    done
    rm "$results/tsinfo-$input-0.json"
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
# From a pipe the discovery passes keep what they read in a file in TMPDIR, not in memory, so a
# longer -s must not cost memory. The largest of five runs, since the peak moves a little run by run.
piped_peak() { # seconds
    most=0
    for _ in 1 2 3 4 5; do
        rm -f out/*
        kib=$(cat ts188-300M.ts | peak "$pidsift" -m 16 -s "$1" -c 60,60,60,60,60 -i - -o out/m.ts)
        if [ "$kib" -gt "$most" ]; then most=$kib; fi
    done
    echo "$most"
}
pipe1=$(piped_peak 1)
pipe30=$(piped_peak 30)
rm -rf out

python3 - "$results" "$mem100" "$mem1g" "$pipe1" "$pipe30" <<'PY'
import glob, json, os, statistics, sys
results, mem100, mem1g, pipe1, pipe30 = sys.argv[1], *map(int, sys.argv[2:6])
cases = (("mode0", "mode 0, one-seg dropped"), ("mode1", "mode 1, one HD service"),
         ("mode16", "mode 16, five cuts"))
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
    for case, label in cases:
        m = samples(f"{rec}-{case}-*.json")
        print(f"| 1 GB, {rec[2:5]}-byte packets | {label} | {m['copy']:.3f} | {m['pidsift']:.3f} | {m['pidsift'] / m['copy']:.2f} |")
print()
print("| recording, from a pipe | case | cat (s) | pidsift -i - (s) | pidsift / cat |")
print("|---|---|---|---|---|")
for case, label in cases:
    m = samples(f"piped-{case}-*.json")
    print(f"| 1 GB, 188-byte packets | {label} | {m['copy']:.3f} | {m['pidsift']:.3f} | {m['pidsift'] / m['copy']:.2f} |")
flags = samples("flags-*.json")
print()
print("| 1 GB, 188-byte packets, mode 0 | -F (s) | default (s) | -f (s) | -e (s) |")
print("|---|---|---|---|---|")
cost = lambda name: (flags[name] / flags['unfollowed'] - 1) * 100
print(f"| time, and against -F | {flags['unfollowed']:.3f} | {flags['plain']:.3f} ({cost('plain'):+.1f} %) "
      f"| {flags['follow']:.3f} ({cost('follow'):+.1f} %) | {flags['programmes']:.3f} ({cost('programmes'):+.1f} %) |")
keyframes = samples("keyframes-*.json")
print()
print("| 1 GB, 188-byte packets, mode 16, five cuts | plain (s) | -k (s) | -k / plain |")
print("|---|---|---|---|")
print(f"| time | {keyframes['plain']:.3f} | {keyframes['keyframes']:.3f} | {keyframes['keyframes'] / keyframes['plain']:.2f} |")
byid = samples("byid-*.json")
print()
print("| 1 GB, 188-byte packets, first HD service | -m 1 (s) | -n 1024 (s) | -m 1 -r (s) |")
print("|---|---|---|---|")
against = lambda name: (byid[name] / byid['mode'] - 1) * 100
print(f"| time, and against -m 1 | {byid['mode']:.3f} | {byid['byid']:.3f} ({against('byid'):+.1f} %) "
      f"| {byid['rewritten']:.3f} ({against('rewritten'):+.1f} %) |")
print()
print("| recording | cat (s) | tsinfo (s) | tsinfo / cat |")
print("|---|---|---|---|")
for rec in ("ts188-1G.ts", "ts204-1G.ts"):
    m = samples(f"tsinfo-{rec}-*.json")
    print(f"| 1 GB, {rec[2:5]}-byte packets | {m['cat']:.3f} | {m['tsinfo']:.3f} | {m['tsinfo'] / m['cat']:.2f} |")
d100 = samples("ts188-100M.ts-discovery.json")["discovery"]
d1g = samples("ts188-1G.ts-discovery.json")["discovery"]
print()
print("| measure | 100 MB recording | 1 GB recording |")
print("|---|---|---|")
print(f"| discovery passes alone (s) | {d100:.4f} | {d1g:.4f} |")
print(f"| peak resident memory, mode 16 (KiB) | {mem100} | {mem1g} |")
print()
print("| peak resident memory, 300 MB from a pipe, mode 16, largest of five runs (KiB) | -s 1 | -s 30 |")
print("|---|---|---|")
print(f"| | {pipe1} | {pipe30} |")
PY
