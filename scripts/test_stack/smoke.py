"""Smoke check of a running test stack: token endpoint, object requests,
listings with marker paging, server-side copy, deletes and the account
stand-in. Prints what the store answered (etag form, listing escapes,
statuses) and exits non-zero on the first broken promise.

Usage: smoke.py STACK_DIR
"""

import hashlib
import http.client
import json
import ssl
import sys
import time
import urllib.parse

import stack_state
import stack_store

failures = []


def check(what, ok, detail=""):
    print("%s %s%s" % ("ok  " if ok else "FAIL", what, (": " + detail) if detail else ""))
    if not ok:
        failures.append(what)


def request(url, method="GET", body=b"", headers=None, context=None):
    u = urllib.parse.urlsplit(url)
    if u.scheme == "https":
        conn = http.client.HTTPSConnection(u.hostname, u.port, timeout=30, context=context)
    else:
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=30)
    path = u.path + ("?" + u.query if u.query else "")
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        conn.close()


def token_body(user, password, tenant="Storage"):
    return json.dumps({"auth": {"passwordCredentials": {"password": password, "username": user},
                                "tenantName": tenant}}, separators=(",", ":"))


def identity(env, users):
    u = users[1]  # the user whose password needs JSON escapes
    json_header = {"Content-Type": "application/json"}
    status, _, body = request(env["ZELVO_STACK_AUTH_URL"], "POST",
                              token_body(u["email"], u["password"]), json_header)
    check("token request answers 200", status == 200, str(status))
    text = body.decode()
    check("publicURL is written with \\/ escapes", '"publicURL": "http:\\/\\/' in text)
    reply = json.loads(text)["access"]
    swift = [e for e in reply["serviceCatalog"] if e["name"] == "swift"][0]
    check("catalogue entry swift carries the storage URL",
          swift["endpoints"][0]["publicURL"] == u["storage_url"], swift["endpoints"][0]["publicURL"])
    token = reply["token"]["id"]
    status, _, _ = request(u["storage_url"], "HEAD", headers={"X-Auth-Token": token})
    check("the token opens the account", status == 204, str(status))
    for what, body in [("wrong password", token_body(u["email"], u["password"] + "x")),
                       ("unknown user", token_body("nobody@example.test", "x")),
                       ("other tenant", token_body(u["email"], u["password"], "Other"))]:
        status, _, _ = request(env["ZELVO_STACK_AUTH_URL"], "POST", body, json_header)
        check("token request with %s answers 401" % what, status == 401, str(status))
    context = ssl.create_default_context(cafile=env["ZELVO_STACK_CA_FILE"])
    status, _, _ = request(env["ZELVO_STACK_AUTH_TLS_URL"], "POST",
                           token_body(users[0]["email"], users[0]["password"]), json_header, context)
    check("token request over TLS (test CA) answers 200", status == 200, str(status))


def objects(state):
    store = stack_store.Store(state, state["users"][0])
    h = store.authed
    name = "smoke/h\u00e9llo w@rld %.txt"
    data = bytes(range(256)) * 4
    status, headers, _ = store.request("PUT", store.object_path(name), data, h())
    etag = headers.get("etag", "")
    check("PUT answers 201", status == 201, str(status))
    check("PUT etag is the unquoted lower-case MD5", etag == hashlib.md5(data).hexdigest(),
          "Etag: " + etag)
    status, headers, body = store.request("GET", store.object_path(name), headers=h())
    check("GET gives the bytes back", status == 200 and body == data, str(status))
    print("     GET etag header: %r, content-type: %r" % (headers.get("etag"), headers.get("content-type")))
    status, headers, body = store.request("GET", store.object_path(name), headers=h({"Range": "bytes=10-19"}))
    check("Range 10-19 answers 206 with Content-Range",
          status == 206 and body == data[10:20] and headers.get("content-range") == "bytes 10-19/1024",
          "%d %r" % (status, headers.get("content-range")))
    status, headers, _ = store.request("GET", store.object_path(name), headers=h({"Range": "bytes=1024-"}))
    check("Range at the end answers 416", status == 416,
          "%d %r" % (status, headers.get("content-range")))
    status, headers, body = store.request("GET", store.object_path(name),
                                          headers=h({"Range": "bytes=1000-", "If-Match": etag}))
    check("Range with If-Match of the etag answers 206", status == 206 and body == data[1000:], str(status))
    status, _, _ = store.request("GET", store.object_path(name),
                                 headers=h({"Range": "bytes=1000-", "If-Match": "0" * 32}))
    check("Range with a stale If-Match answers 412", status == 412, str(status))

    # Near the store's 4 KiB limit of user metadata: more than an ext4 folder
    # holds in extended attributes next to the object's own metadata.
    meta = {"X-Object-Meta-Note%02d" % i: "m" * 180 for i in range(20)}
    status, _, _ = store.request("PUT", store.object_path("smoke/meta.bin"), b"x", h(meta))
    check("PUT with 3.6 KiB of user metadata answers 201", status == 201, str(status))
    status, headers, _ = store.request("HEAD", store.object_path("smoke/meta.bin"), headers=h())
    check("the metadata reads back", headers.get("x-object-meta-note19") == "m" * 180, str(status))
    store.request("DELETE", store.object_path("smoke/meta.bin"), headers=h())

    status, _, _ = store.request("PUT", store.object_path("smoke/Photos/"), b"",
                                 h({"Content-Type": "application/pseudo-folder"}))
    check("pseudo-folder PUT answers 201", status == 201, str(status))
    names = ["smoke/Photos/%d.jpg" % i for i in range(5)] + ["smoke/\u00fcber.txt"]
    for n in names:
        store.request("PUT", store.object_path(n), n.encode(), h())
    expected = sorted(names + [name, "smoke/Photos/"], key=lambda s: s.encode())

    def pages(fmt):
        marker, seen, raw_pages = "", [], []
        while True:
            q = {"format": fmt, "prefix": "smoke/", "limit": "3"}
            if marker:
                q["marker"] = marker
            status, headers, body = store.request(
                "GET", store.container_path + "?" + urllib.parse.urlencode(q), headers=h())
            raw_pages.append((status, headers, body))
            if fmt == "json":
                page = json.loads(body) if status == 200 else None
                if not page:
                    return seen, raw_pages
                seen += [e["name"] for e in page]
            else:
                if status != 200:
                    return seen, raw_pages
                seen += body.decode("utf-8").splitlines()
            marker = seen[-1]

    seen, raw = pages("json")
    check("JSON listing pages by marker cover every object in order", seen == expected, repr(seen))
    print("     JSON listing ends with: %d %r" % (raw[-1][0], raw[-1][2]))
    entry_text = raw[0][2].decode()
    print("     JSON page text: %s" % entry_text[:300])
    all_text = b"".join(page[2] for page in raw).decode()
    if state["store"] == "radosgw":
        # Both are JSON; a client must read either.
        check("JSON listing writes non-ASCII names as raw UTF-8 (radosgw)",
              "\u00e9" in all_text and "\\u00e9" not in all_text)
    else:
        check("JSON listing writes non-ASCII names as \\u escapes",
              "\\u00e9" in all_text and "\u00e9" not in all_text)
    check("JSON entry holds bytes, hash, last_modified, content_type",
          all(k in json.loads(entry_text)[0] for k in ("bytes", "hash", "last_modified", "content_type")))
    seen, raw = pages("plain")
    check("plain listing pages by marker cover every object", seen == expected, repr(seen))
    check("plain listing past the end answers 204", raw[-1][0] == 204, str(raw[-1][0]))
    check("plain listing gives raw UTF-8", "h\u00e9llo".encode() in b"".join(page[2] for page in raw))
    status, _, body = store.request("GET", store.container_path + "?format=json&delimiter=/&prefix=smoke/",
                                    headers=h())
    print("     delimited listing: %s" % body.decode()[:300])
    check("delimited listing shows smoke/Photos/ as a subdir",
          {"subdir": "smoke/Photos/"} in json.loads(body), "")

    source = "/" + urllib.parse.quote(store.user["container"], safe="") + "/" + \
        urllib.parse.quote(name, safe="/")
    status, _, _ = store.request("PUT", store.object_path("smoke/copy.bin"), b"",
                                 h({"Content-Length": "0", "X-Copy-From": source}))
    check("X-Copy-From with the percent-encoded container answers 201", status == 201,
          "%d (source %s)" % (status, source))
    status, _, body = store.request("GET", store.object_path("smoke/copy.bin"), headers=h())
    check("the copy holds the source's bytes", status == 200 and body == data, str(status))

    status, _, _ = store.request("DELETE", store.object_path("smoke/Photos/"), headers=h())
    check("DELETE of the pseudo-folder answers 204", status == 204, str(status))
    status, _, _ = store.request("HEAD", store.object_path("smoke/Photos/0.jpg"), headers=h())
    check("objects under the deleted pseudo-folder stay", status == 200, str(status))
    status, _, _ = store.request("DELETE", store.object_path("smoke/Photos/"), headers=h())
    check("DELETE of a missing object answers 404", status == 404, str(status))
    status, _, _ = store.request("GET", store.object_path(name), headers={"X-Auth-Token": "AUTH_tkbad"})
    check("a bad token answers 401", status == 401, str(status))
    for n in expected + ["smoke/copy.bin"]:
        store.request("DELETE", store.object_path(n), headers=h())


def account(env, users):
    base = env["ZELVO_STACK_ACCOUNT_URL"]
    u = users[1]
    request(base + "/_stack/reset", "POST")
    json_header = {"Content-Type": "application/json"}
    # The client writes & and ' as \& and \' in request bodies.
    escaped = u["password"].replace("\\", "\\\\").replace('"', '\\"').replace("&", "\\&").replace("'", "\\'")
    body = '{"email":"%s","password":"%s"}' % (u["email"], escaped)
    status, _, reply = request(base + "/users/tokens", "POST", body.encode(), json_header)
    check("account sign-in answers 200 with a token", status == 200 and "token" in json.loads(reply),
          "%d %s" % (status, reply[:100]))
    token = json.loads(reply).get("token", "")
    status, _, reply = request(base + "/users/tokens", "POST",
                               json.dumps({"email": u["email"], "password": "wrong"}).encode(), json_header)
    check("account sign-in with a wrong password answers 401 with a message",
          status == 401 and "message" in json.loads(reply), "%d %s" % (status, reply))
    segment = urllib.parse.quote(u["email"], safe="@")
    status, _, reply = request(base + "/users/profile/" + segment, headers={"token": token})
    check("profile answers 200", status == 200 and json.loads(reply)["email"] == u["email"],
          "%d %s" % (status, reply[:200]))
    status, _, _ = request(base + "/users/profile/" + segment, headers={"token": "bad"})
    check("profile with a bad token answers 401", status == 401, str(status))
    status, _, reply = request(base + "/zelvo/plans")
    check("plans answer 200 with three plans", status == 200 and len(json.loads(reply)) == 3, str(status))
    status, _, reply = request(base + "/users/forum/availability/alice")
    check("a taken forum name answers 404", status == 404, "%d %s" % (status, reply))
    shared_users(env)
    request(base + "/_stack/reset", "POST")


def token_status(env, email, password):
    status, _, body = request(env["ZELVO_STACK_AUTH_URL"], "POST", token_body(email, password),
                              {"Content-Type": "application/json"})
    return status, json.loads(body) if status == 200 else None


def shared_users(env):
    """A user registered at the account stand-in signs in at the token
    endpoint, has a container, and a password changed at the account
    stand-in is the one the token endpoint checks."""
    base = env["ZELVO_STACK_ACCOUNT_URL"]
    json_header = {"Content-Type": "application/json"}
    email = "new-%d@example.test" % time.time_ns()
    status, _, reply = request(base + "/users/register", "POST", json.dumps(
        {"email": email, "password": "p&1", "name": "New", "forum_username": "newbie"}).encode(),
        {"Content-Type": "application/json", "app-name": "ZelvoLive"})
    check("registration answers 201", status == 201, "%d %s" % (status, reply))
    status, reply = token_status(env, email, "p&1")
    check("the registered user gets a token", status == 200, str(status))
    if status != 200:
        return
    token = reply["access"]["token"]["id"]
    storage = [e for e in reply["access"]["serviceCatalog"] if e["name"] == "swift"][0]["endpoints"][0]["publicURL"]
    container = storage + "/" + urllib.parse.quote(email, safe="")
    status, _, _ = request(container, "HEAD", headers={"X-Auth-Token": token})
    check("the registered user's container is there", status == 204, str(status))
    # The container, not the account: on radosgw every user has the same
    # storage URL, and the token picks the account.
    status, _, _ = request(env["ZELVO_STACK_STORAGE_URL1"] + "/" + urllib.parse.quote(env["ZELVO_STACK_CONTAINER1"], safe=""),
                           "HEAD", headers={"X-Auth-Token": token})
    check("the registered user's token does not open a test user's container", status in (401, 403), str(status))
    status, _, body = request(base + "/users/tokens", "POST",
                              json.dumps({"email": email, "password": "p&1"}).encode(), json_header)
    account_token = json.loads(body).get("token", "") if status == 200 else ""
    status, _, body = request(base + "/users/password/change/" + urllib.parse.quote(email, safe="@"), "POST",
                              json.dumps({"current_password": "p&1", "new_password": "q'2",
                                          "repeat_password": "q'2"}).encode(),
                              {"Content-Type": "application/json", "token": account_token})
    check("the password change answers 200", status == 200, "%d %s" % (status, body))
    check("the token endpoint refuses the old password", token_status(env, email, "p&1")[0] == 401)
    check("the token endpoint takes the new password", token_status(env, email, "q'2")[0] == 200)


def main():
    state = stack_state.load_state(sys.argv[1])
    env, users = state["env"], state["users"]
    identity(env, users)
    objects(state)
    account(env, users)
    print("smoke: %s" % ("all checks passed" if not failures else "%d failed" % len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
