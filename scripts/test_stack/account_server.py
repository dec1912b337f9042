"""Stand-in of the account service: sign-in tokens, plans, registration,
receipts, forum names, password changes, billing and profiles.

Routes (all JSON; refusals carry a JSON "message"):
  POST /users/tokens                            {"email","password"} -> {"token",...}
  GET  /zelvo/plans                             -> [plan, ...]
  POST /users/register         (app-name)       {"email","password","name","forum_username"} -> 201
  POST /users/payments/apple                    {"email","plan","receipt-data"}
  GET  /users/forum/availability/<forum name>   200 {"message":"Available"} or 404
  POST /users/password/change/<email>  (token)  {"current_password","new_password","repeat_password"}
  POST /users/forum/username/change/<email> (token) {"username"}
  GET  /users/billing/<email>          (token)  -> billing
  POST /users/profile/<email>          (token)  {"name","address","phone","company"}
  GET  /users/profile/<email>          (token)  -> profile
The last path segment is percent-decoded. Request bodies are read as JSON
that may also hold the escapes \\& and \\' (the client writes those).
The users live in the stack's users file, which the token endpoint reads
too: every registration, password and profile change is written there at
once, so a registered user signs in to the object store with the same
e-mail and password, and a changed password is the one both services check.
A registration claims a storage account of the stack's pool for the user
(users_file.py). POST /_stack/reset puts the file back as it was when this
service started.
"""

import copy
import json
import re
import secrets
import urllib.parse

import stub_http
import users_file

msg = stub_http.message

PLANS = [
    {"features": "5 GB of storage", "price": 0, "requirements": "", "size": 5368709120,
     "name": "Free", "product_id": "zelvo.free"},
    {"features": "100 GB of storage, shared folders", "price": 4.99,
     "requirements": "An account", "size": 107374182400, "name": "Plus",
     "product_id": "zelvo.plus.monthly"},
    {"features": "1 TB of storage \u2013 priority support / caf\u00e9 included",
     "price": 9.5, "requirements": "An account", "size": 1099511627776,
     "name": "Pro", "product_id": "zelvo.pro.monthly"},
]

EXTRA_ESCAPE = re.compile(r"\\(.)", re.S)


def parse_body(body):
    """JSON object of a request body, with \\& and \\' taken as & and '."""
    text = body.decode("utf-8")
    text = EXTRA_ESCAPE.sub(lambda m: m.group(1) if m.group(1) in "&'" else m.group(0), text)
    value = json.loads(text)
    if not isinstance(value, dict):
        raise ValueError("body is not an object")
    return value


def fields(body, names):
    """The string members `names` of a JSON body, or a refusal."""
    try:
        value = parse_body(body)
    except (ValueError, UnicodeDecodeError):
        return None, msg(400, "Malformed JSON body")
    extra = sorted(set(value) - set(names))
    if extra:
        return None, msg(400, "Unknown field: " + ", ".join(extra))
    for n in names:
        if not isinstance(value.get(n), str):
            return None, msg(400, "Missing field: " + n)
    return value, None


class Accounts(stub_http.Service):
    name = "account"

    def __init__(self, users_path, slots_path):
        super().__init__()
        self.users_path, self.slots_path = users_path, slots_path
        self.initial = users_file.load(users_path)
        self.reset()

    def reset(self):
        self.users = {}
        for i, u in enumerate(copy.deepcopy(self.initial)):
            # The account fields a test user's record leaves out.
            for k, v in (("id", 1001 + i), ("address", ""), ("phone", ""), ("company", ""),
                         ("registered", "2024-01-%02d" % (i + 1)), ("confirmed", True),
                         ("plan", "Free"), ("product_id", "zelvo.free"),
                         ("billing_date", "2024-02-%02d" % (i + 1))):
                u.setdefault(k, v)
            self.users[u["email"]] = u
        self.tokens = {}
        self.save()

    def save(self):
        users_file.save(self.users_path, list(self.users.values()))

    def route(self, method, path, headers, body):
        path = path.split("?")[0]
        for verb, prefix, handler, member in ROUTES:
            if path == prefix or (prefix.endswith("/") and path.startswith(prefix)):
                if method != verb:
                    continue
                suffix = urllib.parse.unquote(path[len(prefix):])
                if "/" in suffix:
                    return msg(404, "Not found")
                if member:
                    user = self.users.get(suffix)
                    if user is None:
                        return msg(404, "User not found")
                    if self.tokens.get(headers.get("token") or "") != user["email"]:
                        return msg(401, "Invalid or missing token")
                    return handler(self, user, headers, body)
                return handler(self, suffix, headers, body)
        return msg(404, "Not found")

    def forum_taken(self, forum, by=None):
        return any(u["forum"] == forum and u is not by for u in self.users.values())

    def connect(self, _, headers, body):
        v, refusal = fields(body, ("email", "password"))
        if refusal:
            return refusal
        user = self.users.get(v["email"])
        if user is None or user["password"] != v["password"]:
            return msg(401, "Wrong e-mail address or password")
        token = secrets.token_hex(16)
        self.tokens[token] = user["email"]
        return stub_http.json_reply(200, {"user": {"email": user["email"], "id": user["id"]},
                                          "token": token})

    def plans(self, _, headers, body):
        return stub_http.json_reply(200, PLANS, escape_slashes=True)

    def signup(self, _, headers, body):
        if headers.get("app-name") != "ZelvoLive":
            return msg(403, "Unknown application")
        v, refusal = fields(body, ("email", "password", "name", "forum_username"))
        if refusal:
            return refusal
        if "@" not in v["email"] or not v["password"] or not v["name"] or not v["forum_username"]:
            return msg(400, "E-mail address, password, name and forum user name are required")
        if v["email"] in self.users:
            return msg(400, "This e-mail address is already registered")
        if self.forum_taken(v["forum_username"]):
            return msg(400, "This forum user name is taken")
        slot = users_file.claim_slot(self.slots_path, v["email"])
        if slot is None:
            return msg(400, "This test stack has no storage account left for a new user")
        self.users[v["email"]] = {
            "id": 2000 + len(self.users), "email": v["email"], "password": v["password"],
            "name": v["name"], "address": "", "phone": "", "company": "",
            "forum": v["forum_username"], "registered": "2024-06-01", "confirmed": False,
            "plan": "Free", "product_id": "zelvo.free", "billing_date": "",
            "account": slot["account"], "tempauth_user": slot["tempauth_user"],
            "tempauth_key": slot["tempauth_key"], "storage_url": slot["storage_url"],
            "container": v["email"],
        }
        self.save()
        return stub_http.json_reply(201, {"message": "Registered", "email": v["email"]})

    def validate_receipt(self, _, headers, body):
        v, refusal = fields(body, ("email", "plan", "receipt-data"))
        if refusal:
            return refusal
        user = self.users.get(v["email"])
        if user is None:
            return msg(404, "User not found")
        plan = next((p for p in PLANS if v["plan"] in (p["name"], p["product_id"])), None)
        if plan is None:
            return msg(400, "Unknown plan")
        if not v["receipt-data"]:
            return msg(400, "Empty receipt")
        user["plan"], user["product_id"] = plan["name"], plan["product_id"]
        self.save()
        return msg(200, "Receipt accepted")

    def availability(self, forum, headers, body):
        if not forum:
            return msg(400, "No forum user name given")
        if self.forum_taken(forum):
            return msg(404, "Not available")
        return msg(200, "Available")

    def change_password(self, user, headers, body):
        v, refusal = fields(body, ("current_password", "new_password", "repeat_password"))
        if refusal:
            return refusal
        if v["current_password"] != user["password"]:
            return msg(403, "The current password is wrong")
        if not v["new_password"] or v["new_password"] != v["repeat_password"]:
            return msg(400, "The new passwords are empty or differ")
        user["password"] = v["new_password"]
        self.save()
        return msg(200, "Password changed")

    def change_forumname(self, user, headers, body):
        v, refusal = fields(body, ("username",))
        if refusal:
            return refusal
        if not v["username"] or self.forum_taken(v["username"], by=user):
            return msg(400, "This forum user name is taken")
        user["forum"] = v["username"]
        self.save()
        return msg(200, "Forum user name changed")

    def billing(self, user, headers, body):
        return stub_http.json_reply(200, {
            "id": user["id"], "plan": user["plan"], "billing_date": user["billing_date"],
            "email": user["email"], "product_id": user["product_id"]})

    def update_profile(self, user, headers, body):
        v, refusal = fields(body, ("name", "address", "phone", "company"))
        if refusal:
            return refusal
        for k in ("name", "address", "phone", "company"):
            user[k] = v[k]
        self.save()
        return msg(200, "Profile updated")

    def profile(self, user, headers, body):
        return stub_http.json_reply(200, {
            "id": user["id"], "email": user["email"], "name": user["name"],
            "address": user["address"], "phone": user["phone"], "company": user["company"],
            "forum username": user["forum"], "registration date": user["registered"],
            "confirmed": user["confirmed"]})


# (verb, path or path prefix ending in "/", handler, needs a signed-in user)
ROUTES = [
    ("POST", "/users/tokens", Accounts.connect, False),
    ("GET", "/zelvo/plans", Accounts.plans, False),
    ("POST", "/users/register", Accounts.signup, False),
    ("POST", "/users/payments/apple", Accounts.validate_receipt, False),
    ("GET", "/users/forum/availability/", Accounts.availability, False),
    ("POST", "/users/password/change/", Accounts.change_password, True),
    ("POST", "/users/forum/username/change/", Accounts.change_forumname, True),
    ("GET", "/users/billing/", Accounts.billing, True),
    ("POST", "/users/profile/", Accounts.update_profile, True),
    ("GET", "/users/profile/", Accounts.profile, True),
]


def main():
    p = stub_http.argument_parser()
    p.add_argument("--slots", required=True)
    a = p.parse_args()
    stub_http.serve(Accounts(a.users, a.slots), a.port, a.tls_port, a.cert, a.key)


if __name__ == "__main__":
    main()
