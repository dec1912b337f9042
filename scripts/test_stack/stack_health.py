"""Whether the stack's servers run and answer: the readiness wait after a
start and the status report."""

import http.client
import socket
import sys
import time
import urllib.parse

import stack_state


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


def port_open(port):
    with socket.create_connection(("127.0.0.1", port), timeout=2):
        return True


def checks(state):
    """(name, check) for every server of the stack; a check returns True
    when the server answers as it should."""
    p = state["ports"]
    up = lambda url: lambda: http_status(url) < 500
    front = [
        ("identity", lambda: http_status("http://127.0.0.1:%d/_stack/health" % p["identity"]) == 200),
        ("account", lambda: http_status("http://127.0.0.1:%d/_stack/health" % p["account"]) == 200),
    ]
    if state["store"] == "radosgw":
        import stack_radosgw
        return [
            ("ceph-mon", lambda: port_open(p["mon"])),
            ("ceph-osd", lambda: stack_radosgw.osd_up(state["env"]["ZELVO_STACK_DIR"])),
            ("radosgw", up("http://127.0.0.1:%d/" % p["proxy"])),
        ] + front
    return [
        ("memcached", lambda: memcached_up(p["memcached"])),
        ("account-server", up("http://127.0.0.1:%d/recon/version" % p["account_server"])),
        ("container-server", up("http://127.0.0.1:%d/recon/version" % p["container_server"])),
        ("object-server", up("http://127.0.0.1:%d/recon/version" % p["object_server"])),
        ("proxy-server", lambda: http_status("http://127.0.0.1:%d/healthcheck" % p["proxy"]) == 200),
    ] + front


def wait_ready(stack, timeout):
    """Waits until every server answers; on failure prints the name of the
    first one that does not (the caller shows its log) and returns False."""
    state = stack_state.load_state(stack)
    pids = stack_state.read_pids(stack)
    deadline = time.monotonic() + timeout
    for name, check in checks(state):
        while True:
            pid = pids.get(name)
            if pid is not None and not stack_state.pid_alive(pid):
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
    state = stack_state.load_state(stack)
    pids = stack_state.read_pids(stack)
    healthy = True
    for name, check in checks(state):
        pid = pids.get(name)
        alive = pid is not None and stack_state.pid_alive(pid)
        try:
            answers = check()
        except OSError:
            answers = False
        healthy = healthy and alive and answers
        print("%-17s pid %-8s %s" % (name, pid, "answers" if alive and answers else
                                     ("running, not answering" if alive else "not running")))
    return healthy
