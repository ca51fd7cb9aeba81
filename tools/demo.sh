#!/bin/sh
# make demo: makes a sample recording and runs pidsift on it as a user would, showing each
# command and what came out of it. Builds nothing itself.
# Usage: tools/demo.sh BUILD_DIR   (DEMO_DIR: the folder for its files, BUILD_DIR/demo by default)
set -eu
build=$(cd "${1:-build}" && pwd)
for tool in source/pidsift/pidsift tools/tsgen/tsgen source/tsinfo/tsinfo; do
    if [ ! -x "$build/$tool" ]; then
        echo "demo: $build/$tool is missing; build first (make build)" >&2
        exit 1
    fi
done
PATH=$build/source/pidsift:$build/tools/tsgen:$build/source/tsinfo:$PATH

# The files stay for a look afterwards; each run starts the folder afresh.
mkdir -p "${DEMO_DIR:=$build/demo}"
dir=$(cd "$DEMO_DIR" && pwd)
rm -f "$dir"/*.ts "$dir"/*.svg
cd "$dir"

say() { printf '\n%s\n' "$*" | fold -s -w 100; }
# Shows a command, runs it and shows its exit status.
run() {
    printf '\n  $'
    for word in "$@"; do
        case $word in
        *' '*) printf " '%s'" "$word" ;;
        *) printf ' %s' "$word" ;;
        esac
    done
    printf '\n'
    status=0
    "$@" || status=$?
    printf '  exit status %d\n' "$status"
}
# Shows a pipeline, runs it and shows the exit status of its last command.
runpipe() {
    printf '\n  $ %s\n' "$1"
    status=0
    sh -c "$1" || status=$?
    printf '  exit status %d\n' "$status"
}
# Shows a tsinfo command and its report.
show() { printf '\n  $ tsinfo %s\n' "$*"; tsinfo "$@" | sed 's/^/  /'; }

say "=== pidsift demo, in $dir ==="
say "pidsift copies a recorded TV transport stream, keeping only the services you ask for, and can \
cut the copy into pieces on the broadcaster's clock. Its exit status tells how it went (0: done), \
and a failure says why in one line on standard error. First, a sample recording to work on: two minutes of a Japanese terrestrial \
multiplex, with three HD services (PMTs on PIDs 0x01F0, 0x01F1, 0x01F2) and a one-segment mobile \
service (PMT on 0x1FC8), from 21:00:00 broadcast time."
run tsgen --seconds 120 --start "2024-04-01 21:00:00" --output recording.ts
show recording.ts

say "--- Mode 0: everything but the one-segment service. -s 1 lets pidsift learn the services \
from the first second of the recording."
run pidsift -m 0 -s 1 -i recording.ts -o without-1seg.ts
show -b without-1seg.ts
say "The one-segment PMT (0x1FC8) and its streams (0x0181, 0x0183) are gone, and so are the null \
packets (0x1FFF), which no service names; PIDs below 0x0100, the broadcast's own tables, always stay."

say "--- Mode 1: the first HD service only (mode 2 and 3 pick the second and third)."
run pidsift -m 1 -s 1 -i recording.ts -o hd1.ts
show hd1.ts

say "--- Mode 16: every service, cut into pieces of 30 s and 45 s of broadcast time, then the \
rest. The names are taken in turn; a name used again gets a number: main.ts, then main2.ts."
run pidsift -m 16 -s 1 -c 30,45 -i recording.ts -o opening.ts,main.ts
show -b opening.ts main.ts main2.ts
say "Each piece starts where the clock reached the cut: 21:00:30, then 21:01:15."

say "--- 204-byte packets (a tuner that keeps the 16 parity bytes), with 1000 bytes of junk \
before the first packet and a last packet cut off after 100 bytes: pidsift finds the packets \
on their sync bytes and copies whole packets only."
run tsgen --seconds 20 --packet 204 --junk 1000 --cut 100 --output raw204.ts
show -b raw204.ts
run pidsift -m 2 -s 1 -i raw204.ts -o hd2-204.ts
show -b hd2-204.ts

say "--- A recording filtered while it is being made: a recorder writes its stream to a pipe, and \
pidsift reads it from standard input (-i -) or from a FIFO, once, losing none of its first seconds; \
with -c each piece is complete on disk as soon as the clock passes its cut."
runpipe 'tsgen --seconds 20 -o - | pidsift -m 1 -s 1 -i - -o live.ts'
show -b live.ts

say "--- A broadcast whose layout changes: from 20 s on, the first HD service adds a second audio \
stream (0x0113) and a fourth HD service starts (PMT 0x01F3, streams 0x0151 and 0x0152). pidsift learns \
the services from the first 5 s and follows their tables while it copies: run as a recorder runs it, \
with no flag, the copy keeps what they name later on, from the packet after the table, and nothing is said."
run tsgen --seconds 40 --change 20 --output layout.ts
run pidsift -m 0 -s 5 -i layout.ts -o followed.ts
show -b followed.ts
say "With -F pidsift keeps only what it learnt from the first 5 s, and one line on standard error lists \
what the tables named later and the copy left out."
run pidsift -F -m 0 -s 5 -i layout.ts -o as-learnt.ts
show -b as-learnt.ts
say "Without -s pidsift reads up to the first PAT only: it learns no PMT, keeps no stream of the service, \
and its line tells of the forgotten -s (-f keeps the streams all the same)."
run pidsift -m 1 -i layout.ts -o no-s.ts
show -b no-s.ts

say "--- Real broadcasters' PMTs are longer than one packet. With --full-tables each HD service's PMT \
names two caption and nine data streams besides its video and audio, over two packets (0x0148, the last, \
lies in the second one). pidsift reads the PMTs whole, so the recorder's command line keeps every stream of \
the service and says nothing."
run tsgen --seconds 20 --full-tables --output full.ts
run pidsift -m 1 -s 2 -i full.ts -o full-hd1.ts
show -b full-hd1.ts

say "--- One file per programme: -e cuts where the EIT names a new present event of the watched \
service (here the first HD service, whose programmes last 40 s, 30 s and 50 s, then a closing one). \
The cut falls at the first PAT after the announcement; each piece shows its span and present event."
run tsgen --seconds 130 --programmes 40,30,50 --output evening.ts
run pidsift -e -m 1 -s 1 -i evening.ts -o programme.ts
show -b programme.ts programme2.ts programme3.ts programme4.ts

say "--- Did the recording lose packets? tsinfo -b counts, per PID, the breaks in the continuity \
counters (drops: a run of lost packets counts one), the packets the tuner flagged as damaged (errors) and \
the scrambled ones. The sample has none. A copy of it loses three packets at 10 s, and its PAT packet at \
20 s is flagged as damaged (transport_error_indicator): lost data too, so the PAT's next packet counts a drop."
show -b recording.ts
runpipe '{ head -c $((188 * 112010)) recording.ts; tail -c +$((188 * 112013 + 1)) recording.ts; } > damaged.ts'
runpipe "printf '\\300' | dd of=damaged.ts bs=1 seek=\$((188 * 223997 + 1)) conv=notrunc status=none"
run tsinfo -b damaged.ts
say "The exit status stays 0 whatever the counts; a script reads the line that starts with drops."

say "--- When did it happen, and which programme did it hit? Below the PID table tsinfo lists the bursts of \
losses on the broadcast clock, and --svg draws the recording: each service's rate over the broadcast time, \
each burst as a red mark, each programme change as a line with its name (a browser shows the details of a mark \
as its tooltip). Here the programmes recording fades for a moment at 54 s: 3000 packets are lost."
runpipe '{ head -c $((188 * 616000)) evening.ts; tail -c +$((188 * 619000 + 1)) evening.ts; } > faded.ts'
runpipe 'tsinfo --svg faded.svg faded.ts | grep -A 1 "^  bursts" | fold -s -w 100'
say "The first burst hit the second programme of the first service; the time PID's drop shows at its next \
packet, 3 s on. The picture is $dir/faded.svg."

say "--- Refusals: mode 16 needs cut points (-c) or programmes (-e), so pidsift says so, stops with exit status 6 and \
writes nothing; an unknown mode prints the usage text."
run pidsift -m 16 -s 1 -i recording.ts -o never.ts
run pidsift -m 7 -i recording.ts -o never.ts
if [ -e never.ts ]; then echo "  (never.ts was written)"; else echo "  (no never.ts was written)"; fi

say "The demo's files are in $dir (DEMO_DIR=folder puts them elsewhere)."

