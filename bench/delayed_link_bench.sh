#!/usr/bin/env bash
# The stack bench (http_transfer_bench --stack) over the delayed link of
# delayed_link.sh, at each RTT, for each given build of the bench in turn
# (a build of the code before a change and one after, say; their order
# reversed at every other RTT): the engines
# beside 6 and 12 parallel curls, `swift` and `rclone --transfers 12` in one
# run, with the measured RTT and the machine's load written beside each run.
#
#   source $STACK_DIR/env
#   bench/delayed_link_bench.sh OUT_DIR BENCH_BINARY...
# Environment: ZELVO_LINK_RTTS (default "10 50"), and the stack bench's own
# (ZELVO_BENCH_ROUNDS defaults to 3 here, ZELVO_BENCH_MIB to 64,
# ZELVO_BENCH_ONLY to the small and large transfers). Root only.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
link=$here/delayed_link.sh
out=${1:?OUT_DIR}
shift
(($#)) || { sed -n '2,/^set -e/p' "$0" | sed '$d'; exit 2; }
: "${ZELVO_STACK_TEMPAUTH_URL:?source the stack env first}"

export ZELVO_BENCH_ROUNDS=${ZELVO_BENCH_ROUNDS:-3}
export ZELVO_BENCH_MIB=${ZELVO_BENCH_MIB:-64}
export ZELVO_BENCH_ONLY=${ZELVO_BENCH_ONLY:-small,MiB}
export ZELVO_BENCH_CURLS=${ZELVO_BENCH_CURLS:-6,12}
export ZELVO_BENCH_PEERS=1
export ZELVO_BENCH_DIR=${ZELVO_BENCH_DIR:-$out/files}
export QT_QPA_PLATFORM=offscreen

mkdir -p "$out" "$ZELVO_BENCH_DIR"
first=1
turn=0
for rtt in ${ZELVO_LINK_RTTS:-10 50}; do
    if ((first)); then "$link" up "$rtt" >/dev/null; first=0; else "$link" set "$rtt" >/dev/null; fi
    order=()
    for index in $(seq "$#"); do
        if ((turn % 2)); then order=("$index" "${order[@]}"); else order+=("$index"); fi
    done
    turn=$((turn + 1))
    for index in "${order[@]}"; do
        binary=${!index}
        log=$out/rtt$rtt-$index.txt
        {
            echo "binary: $binary"
            echo "wirefilter delay each way: $((rtt / 2)) ms; before: $("$link" rtt 20); load: $(cut -d' ' -f1-3 /proc/loadavg)"
        } >"$log"
        "$link" exec "$binary" --stack >>"$log" 2>"$out/rtt$rtt-$index.err" || echo "run failed" >>"$log"
        echo "after: $("$link" rtt 20); load: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$log"
        echo "$log" >&2
    done
done
"$link" down
