"""The stack's state files: env (shell exports that tests source) and
env.json (the same with the ports), the users file they point to, and the
pids of the running servers."""

import errno
import json
import os
import shlex

import stack_users


def write_state(stack, ports, users, listing_limit, store="swift"):
    host = lambda name: "127.0.0.1:%d" % ports[name]
    env = {
        "ZELVO_STACK_DIR": stack,
        # "swift" or "radosgw": which server answers the Swift API at PROXY_URL.
        "ZELVO_STACK_STORE": store,
        "ZELVO_STACK_PROXY_URL": "http://" + host("proxy"),
        "ZELVO_STACK_TEMPAUTH_URL": "http://%s/auth/v1.0" % host("proxy"),
        "ZELVO_STACK_AUTH_HOST": host("identity"),
        "ZELVO_STACK_AUTH_URL": "http://%s/tokens" % host("identity"),
        "ZELVO_STACK_AUTH_TLS_HOST": host("identity_tls"),
        "ZELVO_STACK_AUTH_TLS_URL": "https://%s/tokens" % host("identity_tls"),
        "ZELVO_STACK_TENANT": stack_users.TENANT,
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
    fixed = {u["email"] for u in stack_users.USERS}
    for i, u in enumerate([u for u in users if u["email"] in fixed], 1):
        env["ZELVO_STACK_USER%d" % i] = u["email"]
        env["ZELVO_STACK_PASSWORD%d" % i] = u["password"]
        env["ZELVO_STACK_CONTAINER%d" % i] = u["container"]
        env["ZELVO_STACK_STORAGE_URL%d" % i] = u["storage_url"]
        env["ZELVO_STACK_TEMPAUTH_USER%d" % i] = u["tempauth_user"]
        env["ZELVO_STACK_TEMPAUTH_KEY%d" % i] = u["tempauth_key"]
    with open(os.path.join(stack, "env.json"), "w", encoding="utf-8") as f:
        json.dump({"env": env, "ports": ports, "store": store}, f, indent=1)
    with open(os.path.join(stack, "env.tmp"), "w", encoding="utf-8") as f:
        f.write("# Local test stack; source this file.\n")
        for k, v in env.items():
            f.write("export %s=%s\n" % (k, shlex.quote(v)))
    os.replace(os.path.join(stack, "env.tmp"), os.path.join(stack, "env"))


def load_state(stack):
    with open(os.path.join(stack, "env.json"), encoding="utf-8") as f:
        state = json.load(f)
    state.setdefault("store", "swift")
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
