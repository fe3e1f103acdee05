#!/usr/bin/python3
"""Scripted HTTP/HTTPS server for the tests, on 127.0.0.1 and a random port.

Usage: http_server.py [--tls CERT KEY] [--user U --password P] [--proxy-auth U:P] [--files DIR]
Prints "READY <port>" once it listens, then serves until killed.

Bodies are deterministic: byte i of a file is i % 251 (also for ranges: byte i of the whole
file), so a client can check every byte it got.

Paths:
  /size/<n>                 200, n bytes, Content-Length; "Range: bytes=a-" or "a-b" -> 206
                            with Content-Range (416 when a >= n)
  /status/<code>            that status with a short text body (e.g. /status/404)
  /redirect/<code>?to=<url> <code> (301, 302, 303, 307, 308) with Location <url> (a path or a
                            full URL)
  /loop/<k>                 302 to /loop/<k+1>, for ever
  /auth/<n>                 401 with WWW-Authenticate: Basic unless the request carries the
                            --user/--password credentials; then like /size/<n>
  /nolength/<n>             n bytes without Content-Length, the end marked by closing
  /slow/<n>/<bps>           n bytes with Content-Length, sent at about <bps> bytes per second
  /lateslow/<ms>/<n>/<bps>  the same after <ms> ms of silence before the answer
  /heldend/<n>/<ms>         n bytes chunked (no Content-Length); the last chunk follows <ms> ms
                            after the data, so the body's end comes well after its last byte
  /truncated/<n>/<sent>     Content-Length n, but only <sent> bytes, then the connection closes
  /stall/<n>/<sent>         Content-Length n, <sent> bytes, then silence (no close) until the
                            client gives up
  /silent                   no answer at all (no close) until the client gives up
  /bigheaders/<kb>          200 after about <kb> KiB of headers
  /headers                  200; the body is the request line followed by the request's
                            headers, as received
  /files/<name>             with --files: the file <name> of DIR (a plain name, no folders),
                            404 when there is none
  /slowfiles/<name>         the same, one byte every 100 ms
  /parts/<n>?...             like /size/<n> (ranges served), shaped by its query: bps=<b> sends
                            each answer at about b bytes per second; late=<ms> holds an answer
                            to a range not starting at byte 0 that long; drop=<i> closes the
                            connection of the answer that holds byte i just before it; whole=1
                            ignores Range (200, the whole file)
Misbehaving answers (raw bytes, the connection closes after them unless it says otherwise):
  /trickle/<ms>             a 200 status line, then one header line every <ms> ms, for ever
  /interim/<ms>             "100 Continue" answers, one every <ms> ms (0: at once), for ever
  /bigline/<kb>             a 200 answer with one header line of <kb> KiB
  /http09/<n>               n bytes of body with no status line or headers at all
  /hugelength               Content-Length: 99999999999999999999999, 100 bytes, close
  /twolengths               Content-Length: 100 and Content-Length: 200, 200 bytes
  /badrange/<n>             like /size/<n>, but a range asked for is answered from byte 0 with
                            a 206 whose Content-Range says so
Proxy: a request in absolute form ("GET http://host:port/path") is served from this server's
own paths. With --proxy-auth U:P such a request gets 407 with Proxy-Authenticate unless it
carries those proxy credentials.
"""

import argparse
import base64
import http.server
import os
import re
import socket
import ssl
import sys
import time
import urllib.parse

CHUNK = 16384


def pattern(offset, length):
    """Bytes [offset, offset + length) of the deterministic file."""
    start = offset % 251
    block = bytes(range(251)) * ((length + start) // 251 + 2)
    return block[start:start + length]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QordalTest/1"
    args = None

    def log_message(self, fmt, *a):
        pass

    def do_HEAD(self):
        self.do_GET(head=True)

    def do_GET(self, head=False):
        self.head = head
        path = self.path
        absolute = re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*://[^/]*(/.*)?$", path)
        if absolute:
            if self.args.proxy_auth and not self.credentials_ok(
                    "Proxy-Authorization", self.args.proxy_auth):
                self.send_text(407, "proxy credentials wanted",
                               [("Proxy-Authenticate", 'Basic realm="proxy"')])
                return
            path = absolute.group(1) or "/"
        url = urllib.parse.urlsplit(path)
        parts = [p for p in url.path.split("/") if p]
        query = urllib.parse.parse_qs(url.query)
        try:
            self.route(parts, query)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def route(self, parts, query):
        name = parts[0] if parts else ""
        nums = [int(p) for p in parts[1:] if p.isdigit()]
        if name == "size" and nums:
            self.send_file(nums[0])
        elif name == "status" and nums:
            self.send_text(nums[0], "status %d" % nums[0])
        elif name == "redirect" and nums:
            self.send_text(nums[0], "moved", [("Location", query.get("to", ["/"])[0])])
        elif name == "loop" and nums:
            self.send_text(302, "again", [("Location", "/loop/%d" % (nums[0] + 1))])
        elif name == "auth" and nums:
            if self.args.user is not None and self.credentials_ok(
                    "Authorization", "%s:%s" % (self.args.user, self.args.password)):
                self.send_file(nums[0])
            else:
                self.send_text(401, "credentials wanted",
                               [("WWW-Authenticate", 'Basic realm="test"')])
        elif name == "nolength" and nums:
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.write_pattern(0, nums[0])
        elif name in ("slow", "lateslow") and len(nums) == (2 if name == "slow" else 3):
            if name == "lateslow":
                time.sleep(nums.pop(0) / 1000.0)
            self.send_head(200, nums[0])
            step = max(1, nums[1] // 10)
            sent = 0
            while sent < nums[0] and not self.head:
                n = min(step, nums[0] - sent)
                self.wfile.write(pattern(sent, n))
                self.wfile.flush()
                sent += n
                time.sleep(0.1)
        elif name == "heldend" and len(nums) == 2:
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for offset in range(0, nums[0], CHUNK):
                data = pattern(offset, min(CHUNK, nums[0] - offset))
                self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
            self.wfile.flush()
            time.sleep(nums[1] / 1000.0)
            self.wfile.write(b"0\r\n\r\n")
        elif name in ("truncated", "stall") and len(nums) == 2:
            self.send_head(200, nums[0])
            self.write_pattern(0, min(nums[1], nums[0]))
            self.wfile.flush()
            if name == "stall":
                self.stall()
            self.close_connection = True
        elif name == "silent":
            self.stall()
            self.close_connection = True
        elif name == "bigheaders" and nums:
            self.send_response(200)
            line = "x" * 1000
            for i in range(nums[0]):
                self.send_header("X-Filler-%d" % i, line)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif name == "trickle" and nums:
            self.raw(b"HTTP/1.1 200 OK\r\n")
            for i in range(100000):
                time.sleep(nums[0] / 1000.0)
                self.raw(b"X-Slow-%d: x\r\n" % i)
        elif name == "interim" and nums:
            for i in range(1000000):
                if nums[0]:
                    time.sleep(nums[0] / 1000.0)
                self.raw(b"HTTP/1.1 100 Continue\r\n\r\n")
        elif name == "bigline" and nums:
            self.raw(b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * (nums[0] * 1024) +
                     b"\r\nContent-Length: 0\r\n\r\n")
        elif name == "http09" and nums:
            self.raw(pattern(0, nums[0]))
        elif name == "hugelength":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n"
                     b"Connection: close\r\n\r\n" + pattern(0, 100))
        elif name == "twolengths":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Length: 200\r\n"
                     b"Connection: close\r\n\r\n" + pattern(0, 200))
        elif name == "badrange" and nums:
            if self.headers.get("Range"):
                self.send_head(206, nums[0], [("Content-Range",
                                               "bytes 0-%d/%d" % (nums[0] - 1, nums[0]))])
                self.write_pattern(0, nums[0])
            else:
                self.send_file(nums[0])
        elif name == "parts" and nums:
            self.send_parts(nums[0], {k: int(v[0]) for k, v in query.items()})
        elif name in ("files", "slowfiles") and self.args.files and len(parts) == 2:
            self.send_folder_file(parts[1], name == "slowfiles")
        elif name == "headers":
            body = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1")
            self.send_head(200, len(body))
            if not self.head:
                self.wfile.write(body)
        else:
            self.send_text(404, "no such path")

    def raw(self, data):
        """Bytes straight onto the connection, which then ends with this request."""
        self.close_connection = True
        if not self.head:
            self.wfile.write(data)
            self.wfile.flush()

    def send_folder_file(self, file_name, slow):
        path = os.path.join(self.args.files, file_name)
        if file_name.startswith(".") or not os.path.isfile(path):
            self.send_text(404, "no such file")
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_head(200, len(body))
        if self.head:
            return
        if not slow:
            self.wfile.write(body)
            return
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(0.1)

    def stall(self):
        # Silence until the client closes its end or a generous limit passes.
        self.connection.settimeout(1.0)
        deadline = time.time() + 300
        while time.time() < deadline:
            try:
                if not self.connection.recv(1024):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def credentials_ok(self, header, expected):
        value = self.headers.get(header, "")
        if not value.lower().startswith("basic "):
            return False
        try:
            return base64.b64decode(value[6:].strip()).decode("utf-8") == expected
        except ValueError:
            return False

    def send_head(self, code, length, extra=()):
        self.send_response(code)
        self.send_header("Content-Length", str(length))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()

    def send_text(self, code, text, extra=()):
        body = text.encode()
        self.send_head(code, len(body), extra)
        if not self.head:
            self.wfile.write(body)

    def write_pattern(self, offset, length):
        if self.head:
            return
        end = offset + length
        while offset < end:
            n = min(CHUNK, end - offset)
            self.wfile.write(pattern(offset, n))
            offset += n

    def send_parts(self, size, q):
        first, last = 0, size - 1
        rng = re.match(r"^bytes=(\d+)-(\d*)$", self.headers.get("Range", "").strip())
        if rng and not q.get("whole"):
            first = int(rng.group(1))
            last = min(int(rng.group(2)) if rng.group(2) else size - 1, size - 1)
            if first >= size:
                self.send_text(416, "bad range", [("Content-Range", "bytes */%d" % size)])
                return
            if first > 0 and q.get("late"):
                time.sleep(q["late"] / 1000.0)
            self.send_head(206, last - first + 1,
                           [("Content-Range", "bytes %d-%d/%d" % (first, last, size))])
        else:
            self.send_head(200, size)
        end = last + 1
        if first <= q.get("drop", -1) <= last:
            end = q["drop"]
            self.close_connection = True
        step = max(1, q["bps"] // 10) if q.get("bps") else CHUNK
        offset = first
        while offset < end and not self.head:
            n = min(step, end - offset)
            self.wfile.write(pattern(offset, n))
            self.wfile.flush()
            offset += n
            if q.get("bps"):
                time.sleep(0.1)

    def send_file(self, size):
        rng = re.match(r"^bytes=(\d+)-(\d*)$", self.headers.get("Range", "").strip())
        if rng:
            first = int(rng.group(1))
            last = int(rng.group(2)) if rng.group(2) else size - 1
            if first >= size:
                self.send_text(416, "bad range", [("Content-Range", "bytes */%d" % size)])
                return
            last = min(last, size - 1)
            self.send_head(206, last - first + 1,
                           [("Content-Range", "bytes %d-%d/%d" % (first, last, size))])
            self.write_pattern(first, last - first + 1)
        else:
            self.send_head(200, size)
            self.write_pattern(0, size)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--proxy-auth")
    parser.add_argument("--files")
    parser.add_argument("--bind", default="127.0.0.1", help="the loopback address to listen on")
    args = parser.parse_args()
    Handler.args = args

    class Server(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET

    server = Server((args.bind, 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
