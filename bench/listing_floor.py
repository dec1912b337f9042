#!/usr/bin/env python3
"""The floor of a sign-in's listing: one keep-alive connection that takes a
token (Identity v2), then fetches every JSON page of a container (marker =
the last name of the page before) and parses it, keeping nothing but the
count. What a client cannot go below on the same store and machine.

    listing_floor.py --auth-url http://127.0.0.1:PORT/v2.0/tokens \
        --user flat-1000000 --password secret [--rounds 3]

Prints one line a round: objects, pages, wall and CPU seconds, peak RSS.
"""
import argparse
import http.client
import json
import resource
import sys
import time
import urllib.parse


def token_and_storage(auth_url, user, password):
    url = urllib.parse.urlsplit(auth_url)
    body = json.dumps({"auth": {"passwordCredentials": {"username": user, "password": password},
                                "tenantName": "Storage"}})
    connection = http.client.HTTPConnection(url.hostname, url.port)
    connection.request("POST", url.path, body, {"Content-Type": "application/json"})
    reply = connection.getresponse()
    access = json.loads(reply.read())["access"]
    connection.close()
    storage = next(e["endpoints"][0]["publicURL"] for e in access["serviceCatalog"] if e["name"] == "swift")
    return access["token"]["id"], storage


def list_container(storage, token, container):
    url = urllib.parse.urlsplit(storage)
    connection = http.client.HTTPConnection(url.hostname, url.port)
    base = url.path + "/" + urllib.parse.quote(container, safe="") + "?format=json"
    marker, objects, pages = "", 0, 0
    while True:
        target = base + ("&marker=" + urllib.parse.quote(marker, safe="") if marker else "")
        connection.request("GET", target, headers={"X-Auth-Token": token})
        reply = connection.getresponse()
        body = reply.read()
        if reply.status != 200:
            sys.exit(f"listing failed: status {reply.status}")
        page = json.loads(body)
        pages += 1
        if not page:
            break
        objects += len(page)
        marker = page[-1]["name"]
    connection.close()
    return objects, pages


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--auth-url", required=True)
    parser.add_argument("--user", required=True, help="the container (flat-N or nested-N)")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    for _ in range(args.rounds):
        wall, cpu = time.perf_counter(), time.process_time()
        token, storage = token_and_storage(args.auth_url, args.user, args.password)
        objects, pages = list_container(storage, token, args.user)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"floor {args.user}: {objects} objects in {pages} pages, wall {wall:.3f} s, "
              f"cpu {cpu:.3f} s, peak {peak:.0f} MiB", flush=True)


if __name__ == "__main__":
    main()
