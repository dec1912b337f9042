#!/usr/bin/env bash
# Twenty clients at once against the local test stack, in folders they all
# share and whose objects they keep replacing (bench/cache_race_client.cpp):
# at the end every file any client shows downloaded must hold exactly the
# store's bytes, and no cache file may hold bytes other than its name gives.
# Not run by the tests.
#   STACK_DIR   a running stack (bash scripts/test-stack start)
#   BUILD_DIR   build folder holding bench/cache_race_client (default: build)
#   CLIENTS     clients at once (default: 20)
#   SECONDS_    how long they change and download (default: 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${BUILD_DIR:-build}")
clients=${CLIENTS:-20}
seconds=${SECONDS_:-300}
client=$build_dir/bench/cache_race_client
: "${STACK_DIR:?start a stack first: STACK_DIR=... bash scripts/test-stack start}"
# shellcheck disable=SC1091
source "$STACK_DIR/env"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export QT_QPA_PLATFORM=offscreen ZELVO_INTEGRATION_REQUIRED=1
export ZELVO_RACE_TOP="race-$$" ZELVO_RACE_SECONDS=$seconds ZELVO_RACE_QUIET_SECONDS=20
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" client clients scratch

timeout $((seconds + 900)) dbus-run-session -- bash -c '
    set -euo pipefail
    printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$client" --gtest_filter=cache_race.seed >"$scratch/seed.log" 2>&1 || { cat "$scratch/seed.log"; exit 1; }
    start=$(date +%s)
    # The clients sign in first (slow on a loaded machine); all stop at once.
    export ZELVO_RACE_END=$((start + 60 + ZELVO_RACE_SECONDS))
    for i in $(seq 1 "$clients"); do
        "$client" --gtest_filter=cache_race.race >"$scratch/client$i.log" 2>&1 &
    done
    failed=0
    for job in $(jobs -p); do wait "$job" || failed=$((failed + 1)); done
    "$client" --gtest_filter=cache_race.clean >/dev/null 2>&1 || true
    grep -h "^race client" "$scratch"/client*.log || true
    grep -h -E -A3 "during the race|at the end:|Failure" "$scratch"/client*.log | grep -v "^--" | sort | uniq -c | head -40 || true
    echo "cache_race: $clients clients, changes until $((ZELVO_RACE_END - start))s after the start, $(( $(date +%s) - start ))s in all; $failed failed"
    [ "$failed" -eq 0 ]
'
