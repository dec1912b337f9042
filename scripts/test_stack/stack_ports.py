"""What the stack takes from the host: free loopback ports (the same as the
last run's where they are still free) and a folder whose files hold the
object server's extended attributes."""

import json
import os
import socket


FRONT_PORTS = ["identity", "identity_tls", "account", "account_tls"]
# The store's ports by its kind; "proxy" is where the Swift API is served.
STORE_PORTS = {
    "swift": ["proxy", "account_server", "container_server", "object_server", "memcached"],
    "radosgw": ["proxy", "mon"],
}
PORT_NAMES = STORE_PORTS["swift"] + FRONT_PORTS


def port_names(store):
    return STORE_PORTS[store] + FRONT_PORTS


def free_ports(count):
    socks, ports = [], []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def port_free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def last_ports(stack, names=PORT_NAMES):
    """The ports of a kept stack's last run when all are still free, so the
    addresses the program was given stay the same from run to run."""
    try:
        with open(os.path.join(stack, "env.json"), encoding="utf-8") as f:
            ports = json.load(f)["ports"]
    except (OSError, ValueError, KeyError):
        return None
    if sorted(ports) != sorted(names) or not all(port_free(p) for p in ports.values()):
        return None
    return {name: ports[name] for name in names}


def probe_xattr(folder, total=16384, chunk=254):
    """True when `folder` holds `total` bytes of user attributes on one file,
    written in the object server's chunk size."""
    path = os.path.join(folder, ".xattr-probe")
    try:
        with open(path, "wb"):
            pass
        for i in range(0, (total + chunk - 1) // chunk):
            os.setxattr(path, "user.swift.metadata%s" % (i or ""), b"x" * chunk)
        return True
    except OSError:
        return False
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass
