#!/usr/bin/env python3
"""The program's sign-in beside the headless client's, against
bench/listing_server: for each container, in alternating rounds, a fresh
sign-in of the program (program_sign_in: the Login click to the root's row)
and one of the headless client (headless_sign_in: the sign-in to the root's
listing merged), each in a process of its own with an empty data folder.
Prints every run, then the medians and the program's time over the headless
client's.

    xvfb-run -a bench/program_rounds.py --build build [--containers flat-1000000,nested-1000000] [--rounds 3]

Starts its own listing_server unless --auth-url names a running one. The
machine's load average is printed with each round: CPU seconds are the
figure to trust when it is high.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from sign_in_rounds import clean_up, sign_in, start_server  # noqa: E402

# The top-level folder of each kind of container that the root shows once listed.
FOLDERS = {"flat": "bulk", "nested": "projects 0"}


def program(client, server_url, container):
    folder = FOLDERS[container.split("-")[0]]
    run = subprocess.run([client, server_url, container, folder], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"the program's sign-in of {container} failed: {run.stderr.strip()[-2000:]}")
    line = next(l for l in run.stdout.splitlines() if l.startswith("rows "))
    fields = line.split()
    return {key: float(value) for key, value in zip(fields[0::2], fields[1::2])}


def show(kind, container, figures):
    text = "  ".join(f"{key} {value:.3f}" for key, value in figures.items() if isinstance(value, float))
    print(f"  {container:16} {kind:8} {text}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--containers", default="flat-1000000,nested-1000000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--auth-url", help="a running listing_server's token address")
    parser.add_argument("--password", default="secret")
    args = parser.parse_args()
    containers = args.containers.split(",")
    program_client = os.path.join(args.build, "bench", "program_sign_in")
    headless_client = os.path.join(args.build, "bench", "headless_sign_in")
    server = None
    auth_url = args.auth_url
    if not auth_url:
        server, auth_url = start_server(args.build, containers)
    server_url = auth_url[: auth_url.index("/v2.0/")]
    work = tempfile.mkdtemp(prefix="program-rounds-")
    results = {c: {"program": [], "headless": []} for c in containers}
    try:
        for round_number in range(args.rounds):
            print(f"round {round_number + 1}, load {' '.join(f'{x:.1f}' for x in os.getloadavg())}", flush=True)
            for container in containers:
                # Alternate the order, so that neither always follows the other.
                steps = ["program", "headless"] if round_number % 2 == 0 else ["headless", "program"]
                for step in steps:
                    if step == "program":
                        figures = program(program_client, server_url, container)
                    else:
                        data_dir = os.path.join(work, "headless")
                        shutil.rmtree(data_dir, ignore_errors=True)
                        os.makedirs(data_dir)
                        figures = sign_in(headless_client, auth_url, container, args.password, data_dir)
                    results[container][step].append(figures)
                    show(step, container, figures)
        print(f"medians of {args.rounds} rounds (load now {' '.join(f'{x:.1f}' for x in os.getloadavg())})")
        for container, runs in results.items():
            p = {key: statistics.median(run[key] for run in runs["program"]) for key in runs["program"][0]}
            h = {key: statistics.median(run[key] for run in runs["headless"]) for key in ("tree", "cpu", "peak")}
            print(f"  {container}: program rows {p['rows']:.3f} s (cpu {p['cpu']:.3f} s, GUI thread "
                  f"{p['gui_cpu']:.3f} s, peak {p['peak']:.1f} MiB); headless tree {h['tree']:.3f} s "
                  f"(cpu to the end {h['cpu']:.3f} s, peak {h['peak']:.1f} MiB); "
                  f"program / headless {p['rows'] / h['tree']:.2f}x")
    finally:
        clean_up(work, server)


if __name__ == "__main__":
    main()
