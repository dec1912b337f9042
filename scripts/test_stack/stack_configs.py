"""The configs of the stack's servers in STACK_DIR/etc (the three storage
servers, the proxy with its tempauth users), the rings, and the store's
listing page size in /etc/swift/swift.conf."""

import base64
import os

import stack_state
import stack_users
import users_file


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

def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii").rstrip("=")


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
        for u in stack_users.USERS:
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
    ports = stack_state.load_state(stack)["ports"]
    for kind in ("account", "container", "object"):
        builder = RingBuilder(8, 1, 0)
        builder.add_dev({"region": 1, "zone": 1, "ip": "127.0.0.1", "port": ports[kind + "_server"],
                         "device": "d1", "weight": 100, "meta": ""})
        builder.rebalance()
        builder.save(os.path.join(etc, "%s.builder" % kind))
        builder.get_ring().save(os.path.join(etc, "%s.ring.gz" % kind))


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
