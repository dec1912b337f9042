#!/usr/bin/env python3
"""The program's expansion of a large folder beside Qt's own floor, against
bench/listing_server: in each round and for each container, one process of
program_memory signs in, expands the folder "bulk" of flat-N and, in the same
process, the floor's tree over a trivial model of the same N rows
(expansion_floor.h), first or last by turns. Prints every run, then per
container the min and median over the rounds of the program's figures over
the floor's of the same run (expansion to rows painted, longest GUI stall),
beside the medians of the figures and their CPU seconds, and the peak
resident size (VmHWM) of the process, the floor's tree included.

    xvfb-run -a bench/expansion_rounds.py --build build [--rows 1000000,100000,1000] [--rounds 5]
        [--compare OTHER_BUILD]

With --compare, the program_memory of another build folder (an earlier
version) runs in the same rounds, as "program-b", beside its own floor.
Starts its own listing_server unless --auth-url names a running one. The
machine's load average is printed with each round: on a busy machine the
ratios of one run are the figures to trust, not the times.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from sign_in_rounds import clean_up, start_server  # noqa: E402

LINE = re.compile(r"^(floor )?expansion to rows painted: ([\d.]+) ms, longest GUI stall ([\d.]+) ms \(CPU ([\d.]+) s\)")


def run_to_end(command):
    """The command's exit code, output, errors and peak resident size (MiB)."""
    with tempfile.TemporaryFile(mode="w+") as errors:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors, text=True)
        output = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        return child.returncode, output, errors.read(), usage.ru_maxrss / 1024


def expansion(client, server_url, rows, floor_first):
    code, output, errors, peak = run_to_end([client, "--floor", "first" if floor_first else "last", "--server",
                                             server_url, f"flat-{rows}", "bulk", str(rows)])
    if code != 0:
        sys.exit(f"the expansion of flat-{rows} failed: {errors.strip()[-2000:]}")
    figures = {"peak": peak}
    for line in output.splitlines():
        found = LINE.match(line)
        if found:
            kind = "floor" if found.group(1) else "program"
            figures[kind] = {"painted": float(found.group(2)), "stall": float(found.group(3)),
                             "cpu": float(found.group(4))}
    if not {"floor", "program"} <= set(figures):
        sys.exit(f"no figures from the expansion of flat-{rows}: {output.strip()[-2000:]}")
    return figures


def show(kind, rows, figures):
    program, floor = figures["program"], figures["floor"]
    print(f"  {rows:>8} {kind:9} painted {program['painted']:6.1f} ms (floor {floor['painted']:5.1f}, "
          f"{program['painted'] / floor['painted']:.2f}x)  stall {program['stall']:5.1f} ms (floor "
          f"{floor['stall']:4.1f}, {program['stall'] / floor['stall']:.2f}x)  cpu {program['cpu']:.2f} s "
          f"(floor {floor['cpu']:.2f})  peak {figures['peak']:.1f} MiB", flush=True)


def summary(kind, runs):
    ratio = lambda key: [r["program"][key] / r["floor"][key] for r in runs]
    med = lambda side, key: statistics.median(r[side][key] for r in runs)
    painted, stall = ratio("painted"), ratio("stall")
    return (f"    {kind:9} painted/floor min {min(painted):.2f}x median {statistics.median(painted):.2f}x; "
            f"stall/floor min {min(stall):.2f}x median {statistics.median(stall):.2f}x; "
            f"medians: painted {med('program', 'painted'):.1f} ms (floor {med('floor', 'painted'):.1f}), "
            f"stall {med('program', 'stall'):.1f} ms (floor {med('floor', 'stall'):.1f}), "
            f"cpu {med('program', 'cpu'):.2f} s (floor {med('floor', 'cpu'):.2f}); "
            f"peak min {min(r['peak'] for r in runs):.1f} MiB median {statistics.median(r['peak'] for r in runs):.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--rows", default="1000000,100000,1000", help="the folder sizes (containers flat-N)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--auth-url", help="a running listing_server's token address")
    parser.add_argument("--compare", help="another build folder whose program_memory runs in the same rounds")
    args = parser.parse_args()
    sizes = [int(n) for n in args.rows.split(",")]
    clients = {"program": os.path.join(args.build, "bench", "program_memory")}
    if args.compare:
        clients["program-b"] = os.path.join(args.compare, "bench", "program_memory")
    server = None
    auth_url = args.auth_url
    if not auth_url:
        server, auth_url = start_server(args.build, [f"flat-{n}" for n in sizes])
    server_url = auth_url[: auth_url.index("/v2.0/")]
    work = tempfile.mkdtemp(prefix="expansion-rounds-")
    results = {n: {kind: [] for kind in clients} for n in sizes}
    try:
        for round_number in range(args.rounds):
            print(f"round {round_number + 1}, load {' '.join(f'{x:.1f}' for x in os.getloadavg())}", flush=True)
            for n in sizes:
                kinds = list(clients) if round_number % 2 == 0 else list(reversed(clients))
                for kind in kinds:
                    figures = expansion(clients[kind], server_url, n, floor_first=round_number % 2 == 0)
                    results[n][kind].append(figures)
                    show(kind, n, figures)
        print(f"over {args.rounds} rounds (load now {' '.join(f'{x:.1f}' for x in os.getloadavg())})")
        for n, by_kind in results.items():
            print(f"  flat-{n}:")
            for kind, runs in by_kind.items():
                print(summary(kind, runs))
    finally:
        clean_up(work, server)


if __name__ == "__main__":
    main()
