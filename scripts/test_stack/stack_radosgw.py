"""The radosgw store of the stack (scripts/test-stack start --store radosgw):
a one-node Ceph under STACK_DIR/ceph, one monitor, one OSD that holds its
objects in memory (memstore, so no disk is needed and nothing outlives the
stack), pools of one copy, and radosgw serving the Swift API on the port
named "proxy", so the token endpoint, the account stand-in, the tests and the
benches reach it where they reach the Swift stack's proxy.

Each test user (and each spare account of the registration pool) is a
radosgw user named after the account with a subuser "<account>:swift" and a
Swift key; radosgw's own v1 auth (GET /auth/v1.0, answered with 204) hands
out its tokens, as tempauth does on the Swift stack. Every user has the same
storage URL (".../swift/v1"): the token picks the account.

Authentication between the daemons is off: everything listens on 127.0.0.1
only and the data is thrown away at stop.
"""

import concurrent.futures
import os
import secrets
import subprocess
import time
import uuid

import stack_state
import stack_users
import users_file

# Fewer than the Swift stack's pool: a run registers a handful of users, and
# each spare account costs a radosgw-admin call at start.
SLOT_COUNT = 20

CEPH_CONF = """[global]
fsid = {fsid}
mon host = v1:127.0.0.1:{mon}
mon initial members = a
ms bind msgr2 = false
public addr = 127.0.0.1
auth cluster required = none
auth service required = none
auth client required = none
keyring = {ceph}/keyring
run dir = {ceph}/run
crash dir = {ceph}/crash
log file = {log}/ceph-$name.log
mon cluster log file = {log}/ceph-cluster.log
log to stderr = false
err to stderr = true
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
mon allow pool size one = true
mon warn on pool no redundancy = false
mon max pg per osd = 1000
mon data avail warn = 1
mon data avail crit = 0
osd crush chooseleaf type = 0
# The OSD is put in the CRUSH map once, before it starts: its own updates at
# boot now and then reach the monitor before it knows the cluster's id, are
# refused, and the OSD gives up.
osd crush update on start = false
osd class update on start = false

[mon]
mon data = {ceph}/mon/$name
admin socket = {ceph}/run/$name.asok

[osd]
osd data = {ceph}/osd/$name
osd objectstore = memstore
memstore device bytes = {memstore_bytes}
admin socket = {ceph}/run/$name.asok

[client.rgw]
admin socket = {ceph}/run/$name.asok
rgw data = {ceph}/rgw
rgw frontends = beast endpoint=127.0.0.1:{proxy}
rgw swift url = http://127.0.0.1:{proxy}
# The token endpoint promises a day; radosgw's default is 15 minutes.
rgw swift token expiration = 86400
rgw max listing results = {listing_limit}
"""


def ceph_dir(stack):
    return os.path.join(stack, "ceph")


def conf_path(stack):
    return os.path.join(ceph_dir(stack), "ceph.conf")


def storage_url(proxy_url):
    return proxy_url + "/swift/v1"


def run(stack, *command, timeout=60):
    """Runs a Ceph tool on the stack's cluster; its output, or SystemExit with
    what it said on failure."""
    command = list(command)
    command[1:1] = ["-c", conf_path(stack)]
    r = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if r.returncode != 0:
        raise SystemExit("test-stack: %s failed (%d): %s" % (
            " ".join(command[:4]), r.returncode, (r.stderr or r.stdout).strip()[-2000:]))
    return r.stdout


def new_account(account):
    return {"tempauth_user": account + ":swift", "tempauth_key": secrets.token_hex(20)}


def write_config(stack, ports, listing_limit):
    """ceph.conf and the users and slots files. As on the Swift stack, a test
    user's Swift key is the password they start with (a changed password
    leaves the key as it was); the spare accounts have keys of the stack's
    own."""
    ceph = ceph_dir(stack)
    for sub in ("mon/mon.a", "osd/osd.0", "run", "crash", "rgw"):
        os.makedirs(os.path.join(ceph, sub), exist_ok=True)
    memstore_bytes = int(os.environ.get("ZELVO_STACK_MEMSTORE_BYTES", 8 << 30))
    with open(conf_path(stack), "w", encoding="utf-8") as f:
        f.write(CEPH_CONF.format(fsid=uuid.uuid4(), ceph=ceph, log=os.path.join(stack, "log"),
                                 memstore_bytes=memstore_bytes, listing_limit=listing_limit, **ports))
    proxy_url = "http://127.0.0.1:%d" % ports["proxy"]
    users = []
    for u in stack_users.USERS:
        u = dict(u)
        u.update(new_account(u["account"]))
        u["tempauth_key"] = u["password"]
        u["container"] = u["email"]
        u["storage_url"] = storage_url(proxy_url)
        users.append(u)
    slots = []
    for i in range(1, SLOT_COUNT + 1):
        account = "reg%03d" % i
        slot = {"account": account, "storage_url": storage_url(proxy_url), "email": None}
        slot.update(new_account(account))
        slots.append(slot)
    etc = os.path.join(stack, "etc")
    users_file.save(os.path.join(etc, "users.json"), users)
    users_file.save(os.path.join(etc, "slots.json"), slots)
    return users


def make_monitor(stack):
    """The monitor's map and store (before the monitor starts)."""
    ceph = ceph_dir(stack)
    state = stack_state.load_state(stack)
    keyring = os.path.join(ceph, "keyring")
    with open(conf_path(stack), encoding="utf-8") as f:
        fsid = next(line.split("=", 1)[1].strip() for line in f if line.startswith("fsid"))
    subprocess.run(["ceph-authtool", "--create-keyring", keyring, "--gen-key", "-n", "mon.",
                    "--cap", "mon", "allow *"], check=True, capture_output=True)
    monmap = os.path.join(ceph, "monmap")
    subprocess.run(["monmaptool", "--create", "--addv", "a", "[v1:127.0.0.1:%d]" % state["ports"]["mon"],
                    "--fsid", fsid, monmap], check=True, capture_output=True)
    run(stack, "ceph-mon", "--mkfs", "-i", "a", "--monmap", monmap, "--keyring", keyring)


def make_osd(stack):
    """Registers OSD 0 with the running monitor, puts it in the CRUSH map
    (right under the root: one host, copies chosen among OSDs) and makes its
    (empty, in-memory) store under the same uuid."""
    osd_uuid = str(uuid.uuid4())
    deadline = time.monotonic() + 30
    while True:
        try:
            osd_id = run(stack, "ceph", "--connect-timeout", "5", "osd", "create", osd_uuid, "0",
                         timeout=15).strip()
            break
        except (SystemExit, subprocess.TimeoutExpired):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)
    if osd_id != "0":
        raise SystemExit("test-stack: the monitor gave OSD id %r, expected 0" % osd_id)
    run(stack, "ceph", "osd", "crush", "add", "osd.0", "1.0", "root=default")
    run(stack, "ceph-osd", "-i", "0", "--mkfs", "--osd-uuid", osd_uuid)


def osd_up(stack):
    try:
        out = run(stack, "ceph", "--connect-timeout", "2", "osd", "stat", timeout=5)
    except (SystemExit, subprocess.TimeoutExpired):
        return False
    return " 1 up" in out


def create_users(stack):
    """A radosgw user with a full-access Swift subuser and key for every
    test user and spare account (radosgw-admin calls, several at once)."""
    etc = os.path.join(stack, "etc")
    accounts = users_file.load(os.path.join(etc, "users.json")) + users_file.load(os.path.join(etc, "slots.json"))

    def create(a):
        run(stack, "radosgw-admin", "-n", "client.admin", "user", "create", "--uid", a["account"],
            "--display-name", a.get("name") or a["account"], "--subuser", a["tempauth_user"],
            "--access", "full", "--key-type", "swift", "--secret-key", a["tempauth_key"])

    # The first call alone: it makes the zone's pools and metadata if
    # radosgw has not yet.
    create(accounts[0])
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for f in [pool.submit(create, a) for a in accounts[1:]]:
            f.result()
