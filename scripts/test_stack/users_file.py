"""The stack's users file (etc/users.json) and its pool of storage accounts
(etc/slots.json), shared by the token endpoint, the account stand-in and
scripts/test-stack.

The users file is a JSON list of user records: the e-mail address (the user
name of both services), the password both services check, the profile the
account stand-in serves, and the user's tempauth account (tempauth_user,
tempauth_key, storage_url) with the container named after the e-mail. Only the
account stand-in writes it while the stack runs (registrations, password and
profile changes); every write replaces the file whole, so a reader sees the
old or the new list, never half of one.

Tempauth reads its users from the proxy's config at start only, so a user who
registers while the stack runs cannot get a tempauth user of their own. The
config therefore names a pool of spare accounts with keys of the stack's own
(slots.json); a registration claims the next unclaimed one for good, so no
two users, not even one dropped by a reset and a later one, share an account.
"""

import json
import os
import secrets

SLOT_COUNT = 100


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def save(path, value):
    """Writes `value` as JSON to `path` through a sibling file and a rename."""
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def storage_url(proxy_url, account):
    return "%s/v1/AUTH_%s" % (proxy_url, account)


def new_slots(proxy_url, count=SLOT_COUNT):
    slots = []
    for i in range(1, count + 1):
        account = "reg%03d" % i
        slots.append({"account": account, "tempauth_user": account + ":user",
                      "tempauth_key": secrets.token_hex(16),
                      "storage_url": storage_url(proxy_url, account), "email": None})
    return slots


def claim_slot(path, email):
    """Marks the first unclaimed account of the pool as `email`'s and returns
    it, or None when the pool is used up."""
    slots = load(path)
    for slot in slots:
        if slot.get("email") is None:
            slot["email"] = email
            save(path, slots)
            return slot
    return None


class Watched:
    """The users file by e-mail address, read again whenever the file on
    disk was replaced since the last look."""

    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.by_email = {}

    def get(self, email):
        st = os.stat(self.path)
        stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
        if stamp != self.stamp:
            self.by_email = {u["email"]: u for u in load(self.path)}
            self.stamp = stamp
        return self.by_email.get(email)
