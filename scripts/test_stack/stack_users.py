"""The stack's two fixed test users and the tenant the token endpoint
expects; the users file (users_file.py) holds them with their accounts once
the stack is configured."""

TENANT = "Storage"

# E-mail addresses are the user names of both services; the client keeps the
# files in a container named exactly after the e-mail address. The second
# user's address and password hold bytes that need escaping in URLs and JSON.
USERS = [
    {"email": "alice@example.test", "password": "alice-secret-1", "account": "test1",
     "name": "Alice Example", "forum": "alice", "company": "Example Ltd"},
    {"email": "bob+zelvo@example.test", "password": "b0b\"q\\&'x", "account": "test2",
     "name": "Bob Zelvo", "forum": "bobz", "address": "1 Test Road"},
]
