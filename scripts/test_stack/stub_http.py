"""Small HTTP(S) server base for the test stack's own services.

Each service subclasses `Service` and implements `route`; `serve` runs one
plain listener and, when a certificate is given, one TLS listener, both on
127.0.0.1 only. Every request is recorded (raw body included, for tests that
check what a client put on the wire) and can be read back at
GET /_stack/requests; POST /_stack/reset clears the record and restores the
service's starting state; GET /_stack/health answers 200 once the service runs.
A service may serve switches of its own for tests below /_stack/ (`control`).
The log line of a request names method, path and status only: bodies carry
passwords.
"""

import argparse
import http.server
import json
import ssl
import sys
import threading

MAX_RECORDED = 2000


class Reply:
    def __init__(self, status, body=b"", content_type="application/json", headers=None):
        self.status = status
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.body = body
        self.content_type = content_type
        self.headers = headers or []


def json_reply(status, obj, escape_slashes=False):
    text = json.dumps(obj)
    if escape_slashes:
        # "/" only occurs inside strings in JSON text, so this stays valid JSON.
        text = text.replace("/", "\\/")
    return Reply(status, text)


def message(status, text):
    return json_reply(status, {"message": text})


class Service:
    """Holds a service's state; `route` is called under `lock`."""

    name = "service"

    def __init__(self):
        self.lock = threading.Lock()
        self.recorded = []

    def reset(self):
        pass

    def control(self, method, path):
        """A test's switch below /_stack/; None when the service has no such path."""
        return None

    def route(self, method, path, headers, body):
        raise NotImplementedError


def make_handler(service):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "zelvo-test-stack"

        def setup(self):
            # The TLS handshake runs here, on the request's own thread, so a
            # stalled client cannot hold up the accepting thread.
            if isinstance(self.request, ssl.SSLSocket):
                self.request.do_handshake()
            super().setup()

        def _handle(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            path = self.path
            headers = [(k, v) for k, v in self.headers.items()]
            with service.lock:
                service.recorded.append({
                    "method": self.command,
                    "path": path,
                    "headers": headers,
                    "body": body.decode("utf-8", "backslashreplace"),
                })
                del service.recorded[:-MAX_RECORDED]
                reply = self._internal(path)
                if reply is None:
                    try:
                        reply = service.route(self.command, path, self.headers, body)
                    except Exception as e:  # a stand-in fault must show, not hang the client
                        reply = message(500, "stand-in error: %r" % (e,))
            self.send_response(reply.status)
            if reply.content_type:
                self.send_header("Content-Type", reply.content_type)
            for k, v in reply.headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(reply.body)

        def _internal(self, path):
            if not path.startswith("/_stack/"):
                return None
            if path == "/_stack/health":
                return json_reply(200, {"service": service.name, "ok": True})
            if path == "/_stack/requests":
                # The reading request itself is not part of the record.
                return json_reply(200, service.recorded[:-1])
            if path == "/_stack/reset" and self.command == "POST":
                service.recorded.clear()
                service.reset()
                return json_reply(200, {"reset": True})
            switched = service.control(self.command, path)
            if switched is not None:
                return switched
            return message(404, "no such stack path")

        do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _handle

        def log_message(self, fmt, *args):
            sys.stderr.write("%s %s\n" % (self.log_date_time_string(), fmt % args))
            sys.stderr.flush()

    return Handler


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(service, port, tls_port=0, cert=None, key=None):
    handler = make_handler(service)
    servers = [_Server(("127.0.0.1", port), handler)]
    if tls_port and cert:
        tls = _Server(("127.0.0.1", tls_port), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        tls.socket = context.wrap_socket(tls.socket, server_side=True,
                                          do_handshake_on_connect=False)
        servers.append(tls)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    sys.stderr.write("%s listening on %s\n" % (
        service.name, ", ".join("127.0.0.1:%d" % s.server_address[1] for s in servers)))
    sys.stderr.flush()
    for t in threads:
        t.join()


def argument_parser():
    """The options every stand-in takes: its users file and its ports."""
    p = argparse.ArgumentParser()
    p.add_argument("--users", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--tls-port", type=int, default=0)
    p.add_argument("--cert")
    p.add_argument("--key")
    return p
