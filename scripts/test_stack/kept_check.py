"""Check of a kept stack's life (scripts/test-stack start --keep, stop, start,
wipe) in a folder of its own: what was stored, registered and changed in
one run is there in the next, and wipe leaves nothing behind.

Usage: kept_check.py STACK_DIR  (the folder must not exist yet)
"""

import json
import os
import subprocess
import sys
import urllib.parse

import smoke
import stack_state

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(what, ok, detail=""):
    print("%s %s%s" % ("ok  " if ok else "FAIL", what, (": " + detail) if detail else ""), flush=True)
    if not ok:
        failures.append(what)


def stack(stack_dir, *args):
    env = dict(os.environ, STACK_DIR=stack_dir)
    env.pop("ZELVO_STACK_KEEP", None)
    return subprocess.run(["bash", os.path.join(HERE, "..", "test-stack")] + list(args), env=env).returncode


def account_post(env, path, body, token=None):
    headers = {"Content-Type": "application/json", "app-name": "ZelvoLive"}
    if token:
        headers["token"] = token
    status, _, reply = smoke.request(env["ZELVO_STACK_ACCOUNT_URL"] + path, "POST", json.dumps(body).encode(), headers)
    return status, json.loads(reply or b"{}")


def object_url(reply, container, name):
    swift = [e for e in reply["access"]["serviceCatalog"] if e["name"] == "swift"][0]
    return "%s/%s/%s" % (swift["endpoints"][0]["publicURL"], urllib.parse.quote(container, safe=""),
                         urllib.parse.quote(name))


def first_run(state):
    env, alice = state["env"], state["users"][0]
    status, reply = smoke.token_status(env, alice["email"], alice["password"])
    put = smoke.request(object_url(reply, alice["email"], "kept/a.txt"), "PUT", b"alice's",
                        {"X-Auth-Token": reply["access"]["token"]["id"]})[0] if status == 200 else status
    check("the first run stores alice's object", put == 201, str(put))
    status, _ = account_post(env, "/users/register", {"email": "kept@example.test", "password": "k1",
                                                      "name": "Kept", "forum_username": "kept"})
    check("the first run registers a user", status == 201, str(status))
    status, reply = smoke.token_status(env, "kept@example.test", "k1")
    put = smoke.request(object_url(reply, "kept@example.test", "mine.txt"), "PUT", b"kept's",
                        {"X-Auth-Token": reply["access"]["token"]["id"]})[0] if status == 200 else status
    check("the registered user stores an object", put == 201, str(put))
    status, reply = account_post(env, "/users/tokens", {"email": alice["email"], "password": alice["password"]})
    status, _ = account_post(env, "/users/password/change/" + urllib.parse.quote(alice["email"], safe="@"),
                             {"current_password": alice["password"], "new_password": "alice-changed",
                              "repeat_password": "alice-changed"}, reply.get("token"))
    check("alice changes her password", status == 200, str(status))


def second_run(state, old_password):
    env, alice = state["env"], state["users"][0]
    check("the state file names alice's changed password", env["ZELVO_STACK_PASSWORD1"] == "alice-changed",
          env["ZELVO_STACK_PASSWORD1"])
    check("the old password is refused", smoke.token_status(env, alice["email"], old_password)[0] == 401)
    status, reply = smoke.token_status(env, alice["email"], "alice-changed")
    got = smoke.request(object_url(reply, alice["email"], "kept/a.txt"), "GET", b"",
                        {"X-Auth-Token": reply["access"]["token"]["id"]}) if status == 200 else (status, {}, b"")
    check("alice signs in with the changed password and her object is there",
          got[0] == 200 and got[2] == b"alice's", "%d %r" % (got[0], got[2][:40]))
    status, reply = smoke.token_status(env, "kept@example.test", "k1")
    got = smoke.request(object_url(reply, "kept@example.test", "mine.txt"), "GET", b"",
                        {"X-Auth-Token": reply["access"]["token"]["id"]}) if status == 200 else (status, {}, b"")
    check("the registered user signs in and their object is there",
          got[0] == 200 and got[2] == b"kept's", "%d %r" % (got[0], got[2][:40]))


def main():
    stack_dir = sys.argv[1]
    if os.path.exists(stack_dir):
        raise SystemExit("kept_check: %s exists" % stack_dir)
    try:
        if stack(stack_dir, "start", "--keep") != 0:
            raise SystemExit("kept_check: the first start failed")
        state = stack_state.load_state(stack_dir)
        old_password = state["users"][0]["password"]
        first_run(state)
        check("stop succeeds", stack(stack_dir, "stop") == 0)
        check("stop keeps the stack's folder", os.path.exists(os.path.join(stack_dir, "etc", "users.json")))
        image = os.path.join(stack_dir, "image")
        image = open(image).read().strip() if os.path.exists(image) else None
        if stack(stack_dir, "start") != 0:
            raise SystemExit("kept_check: the second start failed")
        second_run(stack_state.load_state(stack_dir), old_password)
    finally:
        check("wipe succeeds", stack(stack_dir, "wipe") == 0)
    check("wipe removes the folder", not os.path.exists(stack_dir))
    check("wipe removes the store's image", image is None or not os.path.exists(image), str(image))
    print("kept_check: %s" % ("all checks passed" if not failures else "%d failed" % len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
