"""The storage client of the stack's scripts: a v1 auth login (tempauth or
radosgw's) of one test user with requests on its storage URL, and the setup that makes each test
user's container and checks the token endpoint."""

import http.client
import json
import threading
import urllib.parse

import stack_state
import stack_users


class Store:
    """A v1 auth login of one test user and requests on its storage URL,
    one keep-alive connection per thread."""

    def __init__(self, state, user):
        self.user = user
        proxy = urllib.parse.urlsplit(state["env"]["ZELVO_STACK_PROXY_URL"])
        self.host, self.port = proxy.hostname, proxy.port
        self.local = threading.local()
        status, headers, _ = self.request("GET", "/auth/v1.0", headers={
            "X-Auth-User": user["tempauth_user"], "X-Auth-Key": user["tempauth_key"]})
        # Tempauth answers 200, radosgw 204.
        if not 200 <= status < 300:
            raise SystemExit("test-stack: the store's v1 auth refused %s (%d)" % (user["email"], status))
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
    """Creates each test user's container (on radosgw the users first) and
    checks the token endpoint."""
    state = stack_state.load_state(stack)
    if state["store"] == "radosgw":
        import stack_radosgw
        stack_radosgw.create_users(stack)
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
                                    "tenantName": stack_users.TENANT}})
        conn.request("POST", auth.path, body=body, headers={"Content-Type": "application/json"})
        r = conn.getresponse()
        r.read()
        conn.close()
        if r.status != 200:
            raise SystemExit("test-stack: token endpoint refused %s: %d" % (u["email"], r.status))
