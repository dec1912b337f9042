"""Identity v2 token endpoint in front of the object store's v1 auth
(Swift's tempauth, or radosgw's own, which answers 204).

POST /tokens (or /v2.0/tokens) with
  {"auth":{"passwordCredentials":{"password":P,"username":U},"tenantName":T}}
checks U and P against the stack's users file (the account stand-in writes
registrations and password changes there), logs in to the user's tempauth
account (GET /auth/v1.0 with its tempauth user and key, any 2xx), makes the user's
container on first use, and answers a version 2 token reply: access.token.id
is the tempauth token, the serviceCatalog entry named "swift" has the proxy's
storage URL as its endpoints' publicURL. A wrong password, unknown user or
other tenant gets 401.
By default "/" in the reply is written "\\/" (legal JSON that many writers
produce), so clients must decode string escapes.
For tests, POST /_stack/fail-next-token?status=N (N from 400 to 599) makes
the next token request alone answer N, as a busy or failing endpoint would
(429, 408, 503); POST /_stack/token-life?seconds=N (N from 0.05 to 86400,
fractions allowed; 0 ends it) makes every token handed out from then on expire N seconds later:
the store forgets it (forget_token: tempauth's record leaves the token cache,
memcached, given by --memcached-port), refuses it with 401, and the next
token request gets a new one. POST /_stack/reset drops a switch not used yet
and ends a token life (tokens already handed out still expire).
"""

import datetime
import hashlib
import hmac
import http.client
import json
import socket
import threading
import urllib.parse

import stub_http
import users_file


def unauthorised():
    return stub_http.json_reply(401, {"error": {
        "message": "The request you have made requires authentication.",
        "code": 401, "title": "Unauthorized"}})


def error(status, title, text):
    return stub_http.json_reply(status, {"error": {"message": text, "code": status, "title": title}})


class Identity(stub_http.Service):
    name = "identity"

    def __init__(self, users_path, proxy_port, tenant, escape_slashes, public_base, memcached_port=None):
        super().__init__()
        self.memcached_port = memcached_port
        self.token_life = None  # seconds a token lives from its hand-out, when set
        self.users = users_file.Watched(users_path)
        self.containers_made = set()
        self.proxy_port = proxy_port
        self.tenant = tenant
        self.escape_slashes = escape_slashes
        self.public_base = public_base
        self.fail_next = None  # the status the next token request answers

    def reset(self):
        self.fail_next = None
        self.token_life = None

    def control(self, method, path):
        split = urllib.parse.urlsplit(path)
        if method != "POST" or split.path not in ("/_stack/fail-next-token", "/_stack/token-life"):
            return None
        key = "status" if split.path == "/_stack/fail-next-token" else "seconds"
        try:
            # A token life may be a fraction of a second, so that a test's
            # batch outlasts several tokens however fast the machine is.
            value = (float if key == "seconds" else int)(urllib.parse.parse_qs(split.query)[key][0])
        except (KeyError, ValueError):
            value = -1
        if key == "seconds":
            if not (value == 0 or 0.05 <= value <= 86400):
                return stub_http.message(400, "seconds must be 0 or from 0.05 to 86400")
            if value and self.memcached_port is None:
                return stub_http.message(501, "this store's tokens cannot be made to expire")
            self.token_life = value or None
            return stub_http.json_reply(200, {"token_life": value})
        if not 400 <= value <= 599:
            return stub_http.message(400, "status must be from 400 to 599")
        self.fail_next = value
        return stub_http.json_reply(200, {"fail_next_token": value})

    def expire_later(self, token):
        """The store forgets the token once its life is over."""
        if self.token_life is None:
            return
        timer = threading.Timer(self.token_life, self.forget_token, [token])
        timer.daemon = True
        timer.start()

    def forget_token(self, token):
        """Drops tempauth's record of the token from the token cache, as its
        own expiry does (the cache key is the MD5 of the record's name)."""
        key = hashlib.md5(("AUTH_/token/" + token).encode("utf-8")).hexdigest()
        try:
            with socket.create_connection(("127.0.0.1", self.memcached_port), timeout=5) as conn:
                conn.sendall(b"delete " + key.encode("ascii") + b"\r\n")
                conn.recv(64)
        except OSError:
            pass

    def route(self, method, path, headers, body):
        if path.split("?")[0] not in ("/tokens", "/v2.0/tokens"):
            return error(404, "Not Found", "The resource could not be found.")
        if self.fail_next is not None and method == "POST":
            status, self.fail_next = self.fail_next, None
            return error(status, "Switched", "The test stack answers this token request with %d." % status)
        if method != "POST":
            return error(405, "Method Not Allowed", "Only POST is served here.")
        content_type = (headers.get("Content-Type") or "").split(";")[0].strip()
        if content_type != "application/json":
            return error(415, "Unsupported Media Type", "Content-Type must be application/json.")
        try:
            auth = json.loads(body.decode("utf-8"))["auth"]
            creds = auth["passwordCredentials"]
            username, password = creds["username"], creds["password"]
            tenant = auth.get("tenantName")
            if not all(isinstance(v, str) for v in (username, password)):
                raise TypeError("credentials must be strings")
        except (ValueError, KeyError, TypeError, UnicodeDecodeError):
            return error(400, "Bad Request", "Malformed request body.")
        user = self.users.get(username)
        if user is None or tenant != self.tenant or not hmac.compare_digest(
                password.encode("utf-8"), user["password"].encode("utf-8")):
            return unauthorised()
        status, token, storage_url = self.tempauth(user["tempauth_user"], user["tempauth_key"])
        if status is None or not 200 <= status < 300 or not token or not storage_url:
            return error(503, "Service Unavailable", "The object store did not hand out a token.")
        if not self.make_container(user, token, storage_url):
            return error(503, "Service Unavailable", "The object store did not make the user's container.")
        self.expire_later(token)
        return stub_http.json_reply(200, self.token_reply(user, token, storage_url),
                                    escape_slashes=self.escape_slashes)

    def tempauth(self, tempauth_user, password):
        conn = http.client.HTTPConnection("127.0.0.1", self.proxy_port, timeout=30)
        try:
            conn.request("GET", "/auth/v1.0", headers={
                "X-Auth-User": tempauth_user, "X-Auth-Key": password})
            r = conn.getresponse()
            r.read()
            return r.status, r.getheader("X-Auth-Token"), r.getheader("X-Storage-Url")
        except OSError:
            return None, None, None
        finally:
            conn.close()

    def make_container(self, user, token, storage_url):
        """PUTs the user's container once per run (202 when it is there)."""
        if user["email"] in self.containers_made:
            return True
        path = urllib.parse.urlsplit(storage_url).path + "/" + urllib.parse.quote(user["container"], safe="")
        conn = http.client.HTTPConnection("127.0.0.1", self.proxy_port, timeout=30)
        try:
            conn.request("PUT", path, headers={"X-Auth-Token": token, "Content-Length": "0"})
            r = conn.getresponse()
            r.read()
            made = r.status in (201, 202)
        except OSError:
            made = False
        finally:
            conn.close()
        if made:
            self.containers_made.add(user["email"])
        return made

    def token_reply(self, user, token, storage_url):
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        later = now + datetime.timedelta(seconds=self.token_life or 86400)
        stamp = lambda t: t.strftime("%Y-%m-%dT%H:%M:%SZ")
        # The identity entry comes first, endpoints before name, as the usual
        # servers write it, so a client must pick the entry by its name.
        return {"access": {
            "token": {"issued_at": stamp(now), "expires": stamp(later), "id": token,
                      "tenant": {"description": None, "enabled": True,
                                 "id": user["account"], "name": self.tenant}},
            "serviceCatalog": [
                {"endpoints": [{"adminURL": self.public_base + "/v2.0", "region": "RegionOne",
                                "internalURL": self.public_base + "/v2.0", "id": "1",
                                "publicURL": self.public_base + "/v2.0"}],
                 "endpoints_links": [], "type": "identity", "name": "keystone"},
                {"endpoints": [{"adminURL": storage_url.rsplit("/v1/", 1)[0], "region": "RegionOne",
                                "internalURL": storage_url, "id": "2",
                                "publicURL": storage_url}],
                 "endpoints_links": [], "type": "object-store", "name": "swift"},
            ],
            "user": {"username": user["email"], "roles_links": [], "id": user["account"],
                     "roles": [{"name": "_member_"}], "name": user["email"]},
            "metadata": {"is_admin": 0, "roles": ["member"]},
        }}


def main():
    p = stub_http.argument_parser()
    p.add_argument("--proxy-port", type=int, required=True)
    p.add_argument("--tenant", default="Storage")
    p.add_argument("--plain-slashes", action="store_true")
    p.add_argument("--memcached-port", type=int)
    a = p.parse_args()
    service = Identity(a.users, a.proxy_port, a.tenant,
                       not a.plain_slashes, "http://127.0.0.1:%d" % a.port, a.memcached_port)
    stub_http.serve(service, a.port, a.tls_port, a.cert, a.key)


if __name__ == "__main__":
    main()
