"""The bulk fill: many small objects PUT in parallel into one test user's
container, then a wait until the container lists them all."""

import concurrent.futures
import time

import stack_state
import stack_store


def fill(stack, user_name, count, prefix, parallel):
    """PUTs `count` small objects named prefix + zero-padded index; waits
    until the container lists them all."""
    state = stack_state.load_state(stack)
    store = stack_store.Store(state, stack_state.find_user(state, user_name))
    width = max(6, len(str(count - 1)))
    started = time.monotonic()
    status, headers, _ = store.request("HEAD", store.container_path, headers=store.authed())
    before = int(headers.get("x-container-object-count", 0)) if status == 204 else 0

    def put(i):
        name = "%s%0*d" % (prefix, width, i)
        body = ("%s\n" % name).encode("utf-8")
        status, _, data = store.request("PUT", store.object_path(name), body=body,
                                        headers=store.authed({"Content-Type": "text/plain"}))
        if status != 201:
            # One retry: a busy object server may answer 503 for a moment.
            time.sleep(0.5)
            status, _, data = store.request("PUT", store.object_path(name), body=body,
                                            headers=store.authed({"Content-Type": "text/plain"}))
        if status != 201:
            raise RuntimeError("PUT %s: %d %r" % (name, status, data[:200]))

    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        for f in concurrent.futures.as_completed([pool.submit(put, i) for i in range(count)]):
            f.result()
    put_done = time.monotonic()
    deadline = put_done + 120
    while True:
        status, headers, _ = store.request("HEAD", store.container_path, headers=store.authed())
        listed = int(headers.get("x-container-object-count", 0))
        if listed >= before + count or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    print("test-stack: put %d objects in %.1fs (%.0f/s); container %s lists %d objects" % (
        count, put_done - started, count / max(put_done - started, 1e-6),
        store.user["container"], listed))
    if listed < before + count:
        raise SystemExit("test-stack: the container lists %d objects, expected at least %d" % (
            listed, before + count))
