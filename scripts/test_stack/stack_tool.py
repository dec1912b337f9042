"""Helpers of scripts/test-stack: ports, extended-attribute probe, config
files, readiness waits, containers of the test users and the bulk loader.

The stack's state lives in one folder (STACK_DIR): etc/ (configs, rings,
users.json and slots.json, see users_file.py), srv/d1 (the object store's device), log/, pids, and the state
files env (shell exports) and env.json (the same as JSON).
"""

import argparse
import base64
import concurrent.futures
import errno
import http.client
import json
import os
import shlex
import socket
import sys
import threading
import time
import urllib.parse

import users_file

TENANT = "Storage"

# E-mail addresses are the user names of both services; the client keeps the
# files in a container named exactly after the e-mail address. The second
# user's address and password hold bytes that need escaping in URLs and JSON.
USERS = [
    {"email": "alice@example.test", "password": "alice-secret-1", "account": "test1",
     "name": "Alice Example", "forum": "alice", "company": "Example Ltd"},
    {"email": "bob+zelvo@example.test", "password": "b0b\"q\\&'x", "account": "test2",
     "name": "Bob Zelvo", "forum": "bobz", "address": "1 Test Road"},
]


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii").rstrip("=")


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


def last_ports(stack):
    """The ports of a kept stack's last run when all are still free, so the
    addresses the program was given stay the same from run to run."""
    try:
        with open(os.path.join(stack, "env.json"), encoding="utf-8") as f:
            ports = json.load(f)["ports"]
    except (OSError, ValueError, KeyError):
        return None
    if sorted(ports) != sorted(PORT_NAMES) or not all(port_free(p) for p in ports.values()):
        return None
    return {name: ports[name] for name in PORT_NAMES}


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


# ---------------------------------------------------------------- configs

SERVER_CONF = """[DEFAULT]
bind_ip = 127.0.0.1
bind_port = {port}
devices = {devices}
mount_check = false
swift_dir = {etc}
user = {user}
workers = {workers}
log_name = {kind}-server
log_level = {log_level}
disable_fallocate = true
fallocate_reserve = 0

[pipeline:main]
pipeline = {kind}-server

[app:{kind}-server]
use = egg:swift#{kind}
{app_extra}
[{kind}-replicator]

[{kind}-updater]

[{kind}-auditor]
"""

PROXY_CONF = """[DEFAULT]
bind_ip = 127.0.0.1
bind_port = {port}
swift_dir = {etc}
user = {user}
workers = {workers}
log_name = proxy-server
log_level = {log_level}

[pipeline:main]
pipeline = catch_errors gatekeeper healthcheck proxy-logging cache listing_formats tempauth copy dlo slo proxy-logging proxy-server

[app:proxy-server]
use = egg:swift#proxy
account_autocreate = true
allow_account_management = true
node_timeout = 30
conn_timeout = 2
recheck_account_existence = 1
recheck_container_existence = 1

[filter:tempauth]
use = egg:swift#tempauth
reseller_prefix = AUTH
token_life = 86400
{users}

[filter:cache]
use = egg:swift#memcache
memcache_servers = 127.0.0.1:{memcached}

[filter:catch_errors]
use = egg:swift#catch_errors

[filter:gatekeeper]
use = egg:swift#gatekeeper

[filter:healthcheck]
use = egg:swift#healthcheck

[filter:proxy-logging]
use = egg:swift#proxy_logging

[filter:listing_formats]
use = egg:swift#listing_formats

[filter:copy]
use = egg:swift#copy

[filter:dlo]
use = egg:swift#dlo

[filter:slo]
use = egg:swift#slo
"""

PORT_NAMES = ["proxy", "account_server", "container_server", "object_server", "memcached",
              "identity", "identity_tls", "account", "account_tls"]


def write_config(stack, ports):
    etc = os.path.join(stack, "etc")
    user = os.environ.get("USER") or "root"
    try:
        import pwd
        user = pwd.getpwuid(os.getuid()).pw_name
    except (ImportError, KeyError):
        pass
    common = {"etc": etc, "devices": os.path.join(stack, "srv"), "user": user,
              "log_level": os.environ.get("ZELVO_STACK_LOG_LEVEL", "INFO")}
    workers = {"account": 1, "container": 2, "object": 8}
    app_extra = {"account": "", "container": "",
                 # Container updates are waited for, so a listing right after a
                 # PUT shows the object.
                 "object": "container_update_timeout = 30\n"}
    for kind in ("account", "container", "object"):
        with open(os.path.join(etc, "%s-server.conf" % kind), "w") as f:
            f.write(SERVER_CONF.format(kind=kind, port=ports[kind + "_server"],
                                       workers=workers[kind], app_extra=app_extra[kind], **common))
    proxy_url = "http://127.0.0.1:%d" % ports["proxy"]
    users_path, slots_path = os.path.join(etc, "users.json"), os.path.join(etc, "slots.json")
    if os.path.exists(users_path):
        # A kept stack starting again: its users, with what they registered
        # or changed, and its pool of accounts stay; only the port moves.
        users, slots = users_file.load(users_path), users_file.load(slots_path)
    else:
        users, slots = [], users_file.new_slots(proxy_url)
        for u in USERS:
            u = dict(u)
            u["tempauth_user"] = "%s:%s" % (u["account"], u["email"])
            u["tempauth_key"] = u["password"]
            u["container"] = u["email"]
            users.append(u)
    for u in users + slots:
        u["storage_url"] = users_file.storage_url(proxy_url, u["account"])
    accounts = {}
    for u in users + slots:
        accounts.setdefault(u["tempauth_user"], u)
    lines = ["user64_%s_%s = %s .admin %s" % (b64(a["account"]), b64(name.split(":", 1)[1]),
                                             a["tempauth_key"], a["storage_url"])
             for name, a in accounts.items()]
    with open(os.path.join(etc, "proxy-server.conf"), "w") as f:
        f.write(PROXY_CONF.format(port=ports["proxy"], memcached=ports["memcached"],
                                  workers=4, users="\n".join(lines), **common))
    users_file.save(users_path, users)
    users_file.save(slots_path, slots)
    return users


def build_rings(stack):
    """One device, one replica, 2^8 partitions for each ring; the same as
    swift-ring-builder create/add/rebalance, in one process."""
    from swift.common.ring import RingBuilder
    etc = os.path.join(stack, "etc")
    ports = load_state(stack)["ports"]
    for kind in ("account", "container", "object"):
        builder = RingBuilder(8, 1, 0)
        builder.add_dev({"region": 1, "zone": 1, "ip": "127.0.0.1", "port": ports[kind + "_server"],
                         "device": "d1", "weight": 100, "meta": ""})
        builder.rebalance()
        builder.save(os.path.join(etc, "%s.builder" % kind))
        builder.get_ring().save(os.path.join(etc, "%s.ring.gz" % kind))


def write_state(stack, ports, users, listing_limit):
    host = lambda name: "127.0.0.1:%d" % ports[name]
    env = {
        "ZELVO_STACK_DIR": stack,
        "ZELVO_STACK_PROXY_URL": "http://" + host("proxy"),
        "ZELVO_STACK_TEMPAUTH_URL": "http://%s/auth/v1.0" % host("proxy"),
        "ZELVO_STACK_AUTH_HOST": host("identity"),
        "ZELVO_STACK_AUTH_URL": "http://%s/tokens" % host("identity"),
        "ZELVO_STACK_AUTH_TLS_HOST": host("identity_tls"),
        "ZELVO_STACK_AUTH_TLS_URL": "https://%s/tokens" % host("identity_tls"),
        "ZELVO_STACK_TENANT": TENANT,
        "ZELVO_STACK_ACCOUNT_HOST": host("account"),
        "ZELVO_STACK_ACCOUNT_URL": "http://" + host("account"),
        "ZELVO_STACK_ACCOUNT_TLS_HOST": host("account_tls"),
        "ZELVO_STACK_ACCOUNT_TLS_URL": "https://" + host("account_tls"),
        "ZELVO_STACK_CA_FILE": os.path.join(stack, "tls", "cert.pem"),
        "ZELVO_STACK_LISTING_LIMIT": str(listing_limit),
        "ZELVO_STACK_USERS_FILE": os.path.join(stack, "etc", "users.json"),
    }
    # The test users only (their passwords as they stand now); users who
    # registered are in the users file.
    fixed = {u["email"] for u in USERS}
    for i, u in enumerate([u for u in users if u["email"] in fixed], 1):
        env["ZELVO_STACK_USER%d" % i] = u["email"]
        env["ZELVO_STACK_PASSWORD%d" % i] = u["password"]
        env["ZELVO_STACK_CONTAINER%d" % i] = u["container"]
        env["ZELVO_STACK_STORAGE_URL%d" % i] = u["storage_url"]
        env["ZELVO_STACK_TEMPAUTH_USER%d" % i] = u["tempauth_user"]
        env["ZELVO_STACK_TEMPAUTH_KEY%d" % i] = u["tempauth_key"]
    with open(os.path.join(stack, "env.json"), "w", encoding="utf-8") as f:
        json.dump({"env": env, "ports": ports}, f, indent=1)
    with open(os.path.join(stack, "env.tmp"), "w", encoding="utf-8") as f:
        f.write("# Local test stack; source this file.\n")
        for k, v in env.items():
            f.write("export %s=%s\n" % (k, shlex.quote(v)))
    os.replace(os.path.join(stack, "env.tmp"), os.path.join(stack, "env"))


def load_state(stack):
    with open(os.path.join(stack, "env.json"), encoding="utf-8") as f:
        state = json.load(f)
    with open(state["env"]["ZELVO_STACK_USERS_FILE"], encoding="utf-8") as f:
        state["users"] = json.load(f)
    return state


def find_user(state, name):
    users = state["users"]
    if name.isdigit() and 1 <= int(name) <= len(users):
        return users[int(name) - 1]
    for u in users:
        if name in (u["email"], u["account"]):
            return u
    raise SystemExit("test-stack: no test user %r (known: %s)" % (
        name, ", ".join(u["email"] for u in users)))


# ------------------------------------------------------- listing limit

SWIFT_CONF = "/etc/swift/swift.conf"


def set_listing_limit(stack, limit):
    """Sets container_listing_limit in swift.conf, keeping the original for
    restore_swift_conf."""
    backup = os.path.join(stack, "swift.conf.orig")
    with open(SWIFT_CONF, encoding="utf-8") as f:
        original = f.read()
    if not os.path.exists(backup):
        with open(backup, "w", encoding="utf-8") as f:
            f.write(original)
    out, in_constraints, done = [], False, False
    for line in original.splitlines():
        stripped = line.strip()
        if stripped.startswith("["):
            if in_constraints and not done:
                out.append("container_listing_limit = %d" % limit)
                done = True
            in_constraints = stripped == "[swift-constraints]"
        elif in_constraints and stripped.replace(" ", "").startswith("container_listing_limit="):
            continue
        out.append(line)
    if not done:
        if not in_constraints:
            out.append("[swift-constraints]")
        out.append("container_listing_limit = %d" % limit)
    with open(SWIFT_CONF, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def restore_swift_conf(stack):
    backup = os.path.join(stack, "swift.conf.orig")
    if os.path.exists(backup):
        with open(backup, encoding="utf-8") as f:
            original = f.read()
        with open(SWIFT_CONF, "w", encoding="utf-8") as f:
            f.write(original)
        os.unlink(backup)


# ---------------------------------------------------------------- waits

def http_status(url, headers=None, timeout=2):
    u = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(u.hostname, u.port, timeout=timeout)
    try:
        conn.request("GET", u.path or "/", headers=headers or {})
        r = conn.getresponse()
        r.read()
        return r.status
    finally:
        conn.close()


def memcached_up(port):
    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
        s.sendall(b"version\r\n")
        return s.recv(64).startswith(b"VERSION")


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except OSError as e:
        return e.errno == errno.EPERM
    # A zombie has exited; /proc tells.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return True


def read_pids(stack):
    pids = {}
    try:
        with open(os.path.join(stack, "pids")) as f:
            for line in f:
                name, pid = line.split()
                pids[name] = int(pid)
    except FileNotFoundError:
        pass
    return pids


def checks(state):
    """(name, check) for every server of the stack; a check returns True
    when the server answers as it should."""
    p = state["ports"]
    up = lambda url: lambda: http_status(url) < 500
    return [
        ("memcached", lambda: memcached_up(p["memcached"])),
        ("account-server", up("http://127.0.0.1:%d/recon/version" % p["account_server"])),
        ("container-server", up("http://127.0.0.1:%d/recon/version" % p["container_server"])),
        ("object-server", up("http://127.0.0.1:%d/recon/version" % p["object_server"])),
        ("proxy-server", lambda: http_status("http://127.0.0.1:%d/healthcheck" % p["proxy"]) == 200),
        ("identity", lambda: http_status("http://127.0.0.1:%d/_stack/health" % p["identity"]) == 200),
        ("account", lambda: http_status("http://127.0.0.1:%d/_stack/health" % p["account"]) == 200),
    ]


def wait_ready(stack, timeout):
    """Waits until every server answers; on failure prints the name of the
    first one that does not (the caller shows its log) and returns False."""
    state = load_state(stack)
    pids = read_pids(stack)
    deadline = time.monotonic() + timeout
    for name, check in checks(state):
        while True:
            pid = pids.get(name)
            if pid is not None and not pid_alive(pid):
                print(name)
                sys.stderr.write("test-stack: %s exited\n" % name)
                return False
            try:
                if check():
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                print(name)
                sys.stderr.write("test-stack: %s did not answer within %ds\n" % (name, timeout))
                return False
            time.sleep(0.1)
    return True


def status(stack):
    state = load_state(stack)
    pids = read_pids(stack)
    healthy = True
    for name, check in checks(state):
        pid = pids.get(name)
        alive = pid is not None and pid_alive(pid)
        try:
            answers = check()
        except OSError:
            answers = False
        healthy = healthy and alive and answers
        print("%-17s pid %-8s %s" % (name, pid, "answers" if alive and answers else
                                     ("running, not answering" if alive else "not running")))
    return healthy


# ------------------------------------------------------ storage requests

class Store:
    """A tempauth login of one test user and requests on its storage URL,
    one keep-alive connection per thread."""

    def __init__(self, state, user):
        self.user = user
        proxy = urllib.parse.urlsplit(state["env"]["ZELVO_STACK_PROXY_URL"])
        self.host, self.port = proxy.hostname, proxy.port
        self.local = threading.local()
        status, headers, _ = self.request("GET", "/auth/v1.0", headers={
            "X-Auth-User": user["tempauth_user"], "X-Auth-Key": user["tempauth_key"]})
        if status != 200:
            raise SystemExit("test-stack: tempauth refused %s (%d)" % (user["email"], status))
        self.token = headers["x-auth-token"]
        self.account_path = urllib.parse.urlsplit(headers["x-storage-url"]).path
        self.container_path = self.account_path + "/" + urllib.parse.quote(user["container"], safe="")

    def request(self, method, path, body=b"", headers=None):
        for attempt in range(3):
            conn = getattr(self.local, "conn", None)
            if conn is None:
                conn = self.local.conn = http.client.HTTPConnection(self.host, self.port, timeout=60)
            try:
                conn.request(method, path, body=body, headers=headers or {})
                r = conn.getresponse()
                data = r.read()
                return r.status, {k.lower(): v for k, v in r.getheaders()}, data
            except (http.client.HTTPException, OSError):
                conn.close()
                self.local.conn = None
                if attempt == 2:
                    raise
        raise AssertionError("unreachable")

    def object_path(self, name):
        return self.container_path + "/" + urllib.parse.quote(name, safe="/")

    def authed(self, extra=None):
        h = {"X-Auth-Token": self.token}
        h.update(extra or {})
        return h


def setup(stack):
    """Creates each test user's container and checks the token endpoint."""
    state = load_state(stack)
    for u in state["users"]:
        store = Store(state, u)
        status, _, body = store.request("PUT", store.container_path, headers=store.authed())
        if status not in (201, 202):
            raise SystemExit("test-stack: container %s: %d %r" % (u["container"], status, body))
        status, _, _ = store.request("HEAD", store.container_path, headers=store.authed())
        if status != 204:
            raise SystemExit("test-stack: container %s not there: %d" % (u["container"], status))
        auth = urllib.parse.urlsplit(state["env"]["ZELVO_STACK_AUTH_URL"])
        conn = http.client.HTTPConnection(auth.hostname, auth.port, timeout=30)
        body = json.dumps({"auth": {"passwordCredentials": {"password": u["password"],
                                                            "username": u["email"]},
                                    "tenantName": TENANT}})
        conn.request("POST", auth.path, body=body, headers={"Content-Type": "application/json"})
        r = conn.getresponse()
        r.read()
        conn.close()
        if r.status != 200:
            raise SystemExit("test-stack: token endpoint refused %s: %d" % (u["email"], r.status))


def fill(stack, user_name, count, prefix, parallel):
    """PUTs `count` small objects named prefix + zero-padded index; waits
    until the container lists them all."""
    state = load_state(stack)
    store = Store(state, find_user(state, user_name))
    width = max(6, len(str(count - 1)))
    started = time.monotonic()
    status, headers, _ = store.request("HEAD", store.container_path, headers=store.authed())
    before = int(headers.get("x-container-object-count", 0)) if status == 204 else 0

    def put(i):
        name = "%s%0*d" % (prefix, width, i)
        body = ("%s\n" % name).encode("utf-8")
        status, _, data = store.request("PUT", store.object_path(name), body=body,
                                        headers=store.authed({"Content-Type": "text/plain"}))
        if status != 201:
            # One retry: a busy object server may answer 503 for a moment.
            time.sleep(0.5)
            status, _, data = store.request("PUT", store.object_path(name), body=body,
                                            headers=store.authed({"Content-Type": "text/plain"}))
        if status != 201:
            raise RuntimeError("PUT %s: %d %r" % (name, status, data[:200]))

    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        for f in concurrent.futures.as_completed([pool.submit(put, i) for i in range(count)]):
            f.result()
    put_done = time.monotonic()
    deadline = put_done + 120
    while True:
        status, headers, _ = store.request("HEAD", store.container_path, headers=store.authed())
        listed = int(headers.get("x-container-object-count", 0))
        if listed >= before + count or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    print("test-stack: put %d objects in %.1fs (%.0f/s); container %s lists %d objects" % (
        count, put_done - started, count / max(put_done - started, 1e-6),
        store.user["container"], listed))
    if listed < before + count:
        raise SystemExit("test-stack: the container lists %d objects, expected at least %d" % (
            listed, before + count))


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("free-ports")
    s.add_argument("count", type=int)
    s = sub.add_parser("probe-xattr")
    s.add_argument("folder")
    s = sub.add_parser("write-config")
    s.add_argument("stack")
    s.add_argument("--listing-limit", type=int, default=10000)
    s = sub.add_parser("build-rings")
    s.add_argument("stack")
    s = sub.add_parser("port")
    s.add_argument("stack")
    s.add_argument("name")
    s = sub.add_parser("set-listing-limit")
    s.add_argument("stack")
    s.add_argument("limit", type=int)
    s = sub.add_parser("restore-swift-conf")
    s.add_argument("stack")
    s = sub.add_parser("wait")
    s.add_argument("stack")
    s.add_argument("--timeout", type=int, default=60)
    s = sub.add_parser("status")
    s.add_argument("stack")
    s = sub.add_parser("setup")
    s.add_argument("stack")
    s = sub.add_parser("fill")
    s.add_argument("stack")
    s.add_argument("user")
    s.add_argument("count", type=int)
    s.add_argument("prefix", nargs="?", default="bulk-")
    s.add_argument("--parallel", type=int, default=32)
    a = p.parse_args()

    if a.cmd == "free-ports":
        print(" ".join(map(str, free_ports(a.count))))
    elif a.cmd == "probe-xattr":
        sys.exit(0 if probe_xattr(a.folder) else 1)
    elif a.cmd == "write-config":
        ports = last_ports(a.stack) or dict(zip(PORT_NAMES, free_ports(len(PORT_NAMES))))
        users = write_config(a.stack, ports)
        write_state(a.stack, ports, users, a.listing_limit)
        print(" ".join("%s=%d" % kv for kv in ports.items()))
    elif a.cmd == "build-rings":
        build_rings(a.stack)
    elif a.cmd == "port":
        print(load_state(a.stack)["ports"][a.name])
    elif a.cmd == "set-listing-limit":
        set_listing_limit(a.stack, a.limit)
    elif a.cmd == "restore-swift-conf":
        restore_swift_conf(a.stack)
    elif a.cmd == "wait":
        sys.exit(0 if wait_ready(a.stack, a.timeout) else 1)
    elif a.cmd == "status":
        sys.exit(0 if status(a.stack) else 1)
    elif a.cmd == "setup":
        setup(a.stack)
    elif a.cmd == "fill":
        fill(a.stack, a.user, a.count, a.prefix, a.parallel)


if __name__ == "__main__":
    main()
