#!/usr/bin/env python3
"""The headless sign-in at container scale, beside the floor loop, against
bench/listing_server (or the local test stack): for each container, in
alternating rounds, the floor (listing_floor.py), an empty sign-in (the empty
container "flat-0"), a fresh sign-in (empty data folder) and the snapshot
reused (the data folder the fresh one left), each in a process of its own.
Prints every run, then the medians: wall (the whole sign-in), tree ready,
CPU, peak, the peak above the empty sign-in over the tree's bytes (beside
twice the tree plus 4 MiB), and the tree ready over the floor.

    sign_in_rounds.py --build build [--containers flat-1000000,nested-100000] [--rounds 3]
        [--compare OTHER_BUILD]
    sign_in_rounds.py --build build --stack STACK_DIR [--containers USER] [--empty USER]

With --stack, the rounds run against the running test stack of that folder
(scripts/test-stack): its token address, its test users' passwords, the
first test user's container (fill it first: scripts/test-stack fill USER
100000 big/) and, for the empty sign-in, the second test user's (which must
hold nothing). --empty names the empty sign-in's user against any server.

With --compare, the headless client of another build folder (an earlier
version) signs in fresh and reused in the same rounds, as "fresh-b" and
"reused-b", so that both are measured beside the same floor and load.

Starts its own listing_server unless --auth-url names a running one. The
machine's load average is printed with each round: CPU seconds are the
figure to trust when it is high.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CONTAINERS = "flat-1000000,nested-1000000,flat-100000,nested-100000"


def start_server(build, containers):
    port_file = tempfile.mktemp(prefix="listing-server-port-")
    server = subprocess.Popen([os.path.join(build, "bench", "listing_server"), "--port-file", port_file,
                               "--prebuild", ",".join(containers + ["flat-0"])],
                              stdout=subprocess.DEVNULL)
    deadline = time.time() + 300
    while time.time() < deadline:
        if os.path.exists(port_file) and open(port_file).read().strip():
            port = open(port_file).read().strip()
            os.remove(port_file)
            return server, f"http://127.0.0.1:{port}/v2.0/tokens"
        if server.poll() is not None:
            sys.exit("listing_server did not start")
        time.sleep(0.2)
    server.kill()
    sys.exit("listing_server did not start in time")


def stack_users(stack):
    """The token address and the test users (name: password, in order) of a
    running test stack."""
    path = os.path.join(stack, "env.json")
    if not os.path.exists(path):
        sys.exit(f"no test stack runs in {stack} (no {path})")
    with open(path, encoding="utf-8") as f:
        env = json.load(f)["env"]
    users = {}
    for i in range(1, 100):
        if f"ZELVO_STACK_USER{i}" not in env:
            break
        users[env[f"ZELVO_STACK_USER{i}"]] = env[f"ZELVO_STACK_PASSWORD{i}"]
    return env["ZELVO_STACK_AUTH_URL"], users


def clean_up(work, server):
    """Removes the rounds' scratch folder and stops the server they started (None: none)."""
    shutil.rmtree(work, ignore_errors=True)
    if server:
        server.terminate()
        server.wait()


def floor(auth_url, container, password):
    line = subprocess.run([sys.executable, os.path.join(HERE, "listing_floor.py"), "--auth-url", auth_url,
                           "--user", container, "--password", password],
                          check=True, capture_output=True, text=True).stdout
    wall, cpu, peak = re.search(r"wall ([\d.]+) s, cpu ([\d.]+) s, peak (\d+) MiB", line).groups()
    return {"wall": float(wall), "cpu": float(cpu), "peak": float(peak)}


def sign_in(client, auth_url, container, password, data_dir):
    run = subprocess.run([client, auth_url, container, password, data_dir], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"sign-in of {container} failed: {run.stderr.strip()}")
    fields = run.stdout.split()
    values = dict(zip(fields[0::2], fields[1::2]))
    return {"loaded": float(values["loaded"]), "tree": float(values["tree"]), "wall": float(values["saved"]),
            "cpu": float(values["cpu"]), "peak": float(values["peak"]),
            "tree_bytes": int(values["tree_bytes"]), "files": int(values["files"])}


def show(kind, container, figures):
    text = "  ".join(f"{key} {value:.3f}" if isinstance(value, float) else f"{key} {value}"
                     for key, value in figures.items())
    print(f"  {container:16} {kind:6} {text}", flush=True)


def median(runs, key):
    return statistics.median(run[key] for run in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--containers", help=f"the users to sign in as (default {DEFAULT_CONTAINERS}, "
                        "or with --stack the stack's first test user)")
    parser.add_argument("--empty", help="the user whose container is empty (default flat-0, or with --stack "
                        "the stack's second test user)")
    parser.add_argument("--stack", help="a running test stack's folder (STACK_DIR) to sign in to")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--auth-url", help="a running listing_server's token address")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--compare", help="another build folder whose client runs in the same rounds")
    args = parser.parse_args()
    passwords = {}
    auth_url = args.auth_url
    if args.stack:
        if auth_url:
            sys.exit("--stack and --auth-url name two servers")
        auth_url, passwords = stack_users(args.stack)
        names = list(passwords)
        containers = args.containers.split(",") if args.containers else names[:1]
        empty = args.empty or names[1]
    else:
        containers = (args.containers or DEFAULT_CONTAINERS).split(",")
        empty = args.empty or "flat-0"
    password_of = lambda user: passwords.get(user, args.password)
    client = os.path.join(args.build, "bench", "headless_sign_in")
    other = os.path.join(args.compare, "bench", "headless_sign_in") if args.compare else None
    kinds = ["fresh", "reused"] + (["fresh-b", "reused-b"] if other else [])
    server = None
    if not auth_url:
        server, auth_url = start_server(args.build, containers)
    work = tempfile.mkdtemp(prefix="sign-in-rounds-")
    results = {c: {kind: [] for kind in ["floor", "empty"] + kinds} for c in containers}
    try:
        for round_number in range(args.rounds):
            print(f"round {round_number + 1}, load {' '.join(f'{x:.1f}' for x in os.getloadavg())}", flush=True)
            for container in containers:
                runs = results[container]
                dirs = {d: os.path.join(work, d) for d in ["empty"] + kinds}
                for d in dirs.values():
                    shutil.rmtree(d, ignore_errors=True)
                    os.makedirs(d)
                # Alternate the order, so that no kind always follows the same other one.
                steps = ["floor", "empty", "fresh", "reused"]
                if other:
                    steps = ["floor", "empty", "fresh", "fresh-b", "reused-b", "reused"]
                if round_number % 2:
                    steps = steps[1:] + steps[:1]
                    if other:
                        steps = ["empty", "fresh-b", "fresh", "reused", "reused-b", "floor"]
                for step in steps:
                    if step == "floor":
                        figures = floor(auth_url, container, password_of(container))
                    elif step == "empty":
                        figures = sign_in(client, auth_url, empty, password_of(empty), dirs["empty"])
                        if figures["files"]:
                            sys.exit(f"the empty sign-in's user {empty} holds {figures['files']} files")
                    else:
                        binary = other if step.endswith("-b") else client
                        suffix = "-b" if step.endswith("-b") else ""
                        if step.startswith("fresh"):
                            figures = sign_in(binary, auth_url, container, password_of(container), dirs[step])
                            reused = dirs["reused" + suffix]
                            shutil.rmtree(reused)
                            shutil.copytree(dirs[step], reused)
                        else:
                            figures = sign_in(binary, auth_url, container, password_of(container), dirs[step])
                    runs[step].append(figures)
                    show(step, container, figures)
        print(f"medians of {args.rounds} rounds (load now {' '.join(f'{x:.1f}' for x in os.getloadavg())})")
        for container, runs in results.items():
            empty_peak = median(runs["empty"], "peak")
            floor_wall, floor_cpu = median(runs["floor"], "wall"), median(runs["floor"], "cpu")
            print(f"  {container}: floor wall {floor_wall:.3f} s cpu {floor_cpu:.3f} s; "
                  f"empty sign-in peak {empty_peak:.1f} MiB")
            for kind in kinds:
                k = runs[kind]
                tree_mb = median(k, "tree_bytes") / 1e6
                above = median(k, "peak") - empty_peak
                limit = (2 * median(k, "tree_bytes") + 4 * 1048576) / 1048576
                print(f"    {kind:6} wall {median(k, 'wall'):.3f} s  tree ready {median(k, 'tree'):.3f} s "
                      f"({median(k, 'tree') / floor_wall:.2f}x floor wall)  cpu {median(k, 'cpu'):.3f} s "
                      f"({median(k, 'cpu') / floor_cpu:.2f}x floor cpu)  peak {median(k, 'peak'):.1f} MiB  "
                      f"above empty {above:.1f} MiB = {above * 1048576 / 1e6 / tree_mb:.2f}x tree ({tree_mb:.1f} MB; "
                      f"2x tree + 4 MiB = {limit:.1f} MiB)")
    finally:
        clean_up(work, server)


if __name__ == "__main__":
    main()
