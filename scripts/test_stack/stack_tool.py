"""The sub-commands scripts/test-stack runs in Python: ports, the
extended-attribute probe, config files, rings, the listing limit, readiness
waits, the test users' containers and the bulk fill.

The stack's state lives in one folder (STACK_DIR): etc/ (configs, rings,
users.json and slots.json, see users_file.py), srv/d1 (the object store's
device), log/, pids, and the state files env (shell exports) and env.json
(the same as JSON); stack_state.py reads and writes them.
"""

import argparse
import sys
import time

import stack_configs
import stack_fill
import stack_health
import stack_ports
import stack_radosgw
import stack_state
import stack_store


def free_ports(a):
    print(" ".join(map(str, stack_ports.free_ports(a.count))))


def probe_xattr(a):
    sys.exit(0 if stack_ports.probe_xattr(a.folder) else 1)


def write_config(a):
    names = stack_ports.port_names(a.store)
    ports = stack_ports.last_ports(a.stack, names) or dict(zip(names, stack_ports.free_ports(len(names))))
    if a.store == "radosgw":
        users = stack_radosgw.write_config(a.stack, ports, a.listing_limit)
    else:
        users = stack_configs.write_config(a.stack, ports)
    stack_state.write_state(a.stack, ports, users, a.listing_limit, a.store)
    print(" ".join("%s=%d" % kv for kv in ports.items()))


def wait_osd(a):
    """Waits until the OSD is up; fails at once when its process ended."""
    deadline = time.monotonic() + a.timeout
    while not stack_radosgw.osd_up(a.stack):
        pid = stack_state.read_pids(a.stack).get("ceph-osd")
        if time.monotonic() > deadline or (pid is not None and not stack_state.pid_alive(pid)):
            sys.exit(1)
        time.sleep(0.3)


def port(a):
    print(stack_state.load_state(a.stack)["ports"][a.name])


def wait(a):
    sys.exit(0 if stack_health.wait_ready(a.stack, a.timeout) else 1)


def status(a):
    sys.exit(0 if stack_health.status(a.stack) else 1)


def parser():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)

    def command(name, run, *arguments):
        s = sub.add_parser(name)
        for names, options in arguments:
            s.add_argument(*names, **options)
        s.set_defaults(run=run)

    stack = (["stack"], {})
    command("free-ports", free_ports, (["count"], {"type": int}))
    command("probe-xattr", probe_xattr, (["folder"], {}))
    command("write-config", write_config, stack, (["--listing-limit"], {"type": int, "default": 10000}),
            (["--store"], {"choices": ["swift", "radosgw"], "default": "swift"}))
    command("store", lambda a: print(stack_state.load_state(a.stack)["store"]), stack)
    command("radosgw-make-monitor", lambda a: stack_radosgw.make_monitor(a.stack), stack)
    command("radosgw-make-osd", lambda a: stack_radosgw.make_osd(a.stack), stack)
    command("radosgw-wait-osd", wait_osd, stack, (["--timeout"], {"type": int, "default": 60}))
    command("build-rings", lambda a: stack_configs.build_rings(a.stack), stack)
    command("port", port, stack, (["name"], {}))
    command("set-listing-limit", lambda a: stack_configs.set_listing_limit(a.stack, a.limit), stack,
            (["limit"], {"type": int}))
    command("restore-swift-conf", lambda a: stack_configs.restore_swift_conf(a.stack), stack)
    command("wait", wait, stack, (["--timeout"], {"type": int, "default": 60}))
    command("status", status, stack)
    command("setup", lambda a: stack_store.setup(a.stack), stack)
    command("fill", lambda a: stack_fill.fill(a.stack, a.user, a.count, a.prefix, a.parallel), stack,
            (["user"], {}), (["count"], {"type": int}), (["prefix"], {"nargs": "?", "default": "bulk-"}),
            (["--parallel"], {"type": int, "default": 32}))
    return p


def main():
    a = parser().parse_args()
    a.run(a)


if __name__ == "__main__":
    main()
