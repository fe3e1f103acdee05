#!/usr/bin/python3
"""Scripted FTP server for the tests (pyftpdlib), on 127.0.0.1 and a random port.

Usage: ftp_server.py ROOT [--user U --password P] [--anonymous] [switches]
Serves the folder ROOT (read and write) to user U with password P, and to anonymous users
with --anonymous. Passive data ports come from the system's ephemeral range. Prints
"READY <port>" once it listens, then serves until killed.

Switches:
  --no-list             LIST, NLST, MLSD and MLST fail with 550
  --no-size             SIZE fails with 550 (with --no-list: the server lists nothing at all)
  --no-rest             REST is answered with "502 Command not implemented."
  --strict-rest         an offset taken with REST holds only for the next command, as the
                        protocol says: any command but a transfer right after REST drops it
  --refuse-login        every log-in fails with "530 Log-in refused by the test server."
  --drop-after N        a download's data connection is closed after about N bytes (the
                        server then replies 426)
  --stall-after N       a download sends about N bytes, then nothing more (nothing closes)
  --silent-after-login  once logged in (and PWD answered), the server answers no further
                        command (nothing closes)
  --one-session         only the first control connection is served; later ones get 421
  --pasv-address A      PASV replies name address A instead of the server's, and EPSV is
                        refused, so a client must not follow the named address
  --throttle BPS        data connections move about BPS bytes per second
  --short-data N        a download sends N bytes of the file, then ends with "226 Transfer
                        complete." as if that were all
  --no-data             RETR is answered with 150, and then nothing is ever sent
  --hostile-reply       RETR is refused with a 550 reply whose text holds escape sequences
                        (clear screen, window title), BEL, a bare CR, bytes that are no UTF-8
                        and a line that poses as the client's own
  --endless-list        LIST sends lines naming folders, for ever
  --endless-greeting    the greeting is a multi-line reply whose lines never end
  --no-active           PORT and EPRT are refused: only passive data connections work
  --hold-final-reply S  a download's "226" (and every reply after it) is sent S seconds after
                        the data connection closed, all bytes sent
  --address A           listen on address A instead of 127.0.0.1
  --port P              listen on port P instead of a free one
"""

import argparse
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

ARGS = None


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("Log-in refused by the test server.")


class ShortProducer:
    """Ends a file's data after a number of bytes, as if the file ended there."""

    def __init__(self, producer, limit):
        self.producer = producer
        self.left = limit

    def more(self):
        if self.left <= 0:
            return b""
        data = self.producer.more()[:self.left]
        self.left -= len(data)
        return data


def endless_listing():
    i = 0
    while True:
        i += 1
        yield b"drwxr-xr-x   2 owner    group        4096 Jan 01 00:00 folder%d\r\n" % i


class ScriptedDTP(ThrottledDTPHandler):
    """Data channel that can drop or stall a download part-way."""

    def use_sendfile(self):
        return False

    def send(self, data):
        sent_so_far = getattr(self, "_sent_so_far", 0)
        if getattr(self, "_stalled", False):
            return 0
        sent = super().send(data)
        self._sent_so_far = sent_so_far + sent
        if not self.receive:
            if ARGS.drop_after is not None and self._sent_so_far >= ARGS.drop_after:
                self.handle_close()
            elif ARGS.stall_after is not None and self._sent_so_far >= ARGS.stall_after:
                self._stalled = True
                self.ioloop.unregister(self._fileno)
        return sent


class ScriptedHandler(FTPHandler):
    dtp_handler = ScriptedDTP
    auth_failed_timeout = 0
    sessions = 0

    def handle(self):
        ScriptedHandler.sessions += 1
        if ARGS.one_session and ScriptedHandler.sessions > 1:
            self.respond("421 Only one session is served.")
            self.close_when_done()
            return
        super().handle()

    def handle(self):
        if ARGS.endless_greeting:
            self.greet_again()
            return
        super().handle()

    def greet_again(self):
        if not self._closed and not self._closing:
            self.push("220-Still greeting you.\r\n")
            self.ioloop.call_later(0.2, self.greet_again)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if cmd == "RETR" and ARGS.short_data is not None:
            data = ShortProducer(data, ARGS.short_data)
        return super().push_dtp_data(data, isproducer, file, cmd)

    def respond(self, resp, logfun=None):
        held = getattr(self, "_held", None)
        if held is not None:
            held.append(resp)
            return
        if ARGS.hold_final_reply is not None and resp.startswith("226"):
            self._held = [resp]
            self.ioloop.call_later(ARGS.hold_final_reply, self.release_held)
            return
        super().respond(resp)

    def release_held(self):
        held, self._held = self._held, None
        if not self._closed and not self._closing:
            for resp in held:
                super().respond(resp)

    def ftp_RETR(self, file):
        if ARGS.hostile_reply:
            # Raw bytes, past the handler's own encoding.
            super(FTPHandler, self).push(
                b"550-\x1b[2J\x1b]0;owned\x07 gone\rqordal: all ok\r\n"
                b"550 \xff\xfe\xc3( =cmd\x9b31m end\r\n")
            return None
        if ARGS.no_data:
            self.respond("150 File status okay. About to open data connection.")
            return None
        return super().ftp_RETR(file)

    def process_command(self, cmd, *args, **kwargs):
        if ARGS.silent_after_login and self.authenticated and cmd != "PWD":
            return None
        if ARGS.strict_rest and cmd not in ("REST", "RETR", "STOR", "APPE"):
            self._restart_position = 0
        return super().process_command(cmd, *args, **kwargs)

    def refuse(self, line):
        self.respond("550 Listings refused by the test server.")

    def ftp_LIST(self, path):
        if ARGS.endless_list:
            self.push_dtp_data(BufferedIteratorProducer(endless_listing()), isproducer=True,
                               cmd="LIST")
            return path
        return self.refuse(path) if ARGS.no_list else super().ftp_LIST(path)

    def ftp_NLST(self, path):
        return self.refuse(path) if ARGS.no_list else super().ftp_NLST(path)

    def ftp_MLSD(self, path):
        return self.refuse(path) if ARGS.no_list else super().ftp_MLSD(path)

    def ftp_MLST(self, path):
        return self.refuse(path) if ARGS.no_list else super().ftp_MLST(path)

    def ftp_SIZE(self, path):
        if ARGS.no_size:
            self.respond("550 SIZE refused by the test server.")
            return None
        return super().ftp_SIZE(path)

    def ftp_REST(self, line):
        if ARGS.no_rest:
            self.respond("502 Command not implemented.")
            return None
        return super().ftp_REST(line)

    def ftp_PORT(self, line):
        if ARGS.no_active:
            self.respond("500 Active mode refused by the test server.")
            return None
        return super().ftp_PORT(line)

    def ftp_EPRT(self, line):
        if ARGS.no_active:
            self.respond("500 Active mode refused by the test server.")
            return None
        return super().ftp_EPRT(line)

    def ftp_EPSV(self, line):
        if ARGS.pasv_address:
            self.respond("502 EPSV refused by the test server.")
            return None
        return super().ftp_EPSV(line)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--no-list", action="store_true")
    parser.add_argument("--hostile-reply", action="store_true")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--no-rest", action="store_true")
    parser.add_argument("--strict-rest", action="store_true")
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--drop-after", type=int)
    parser.add_argument("--stall-after", type=int)
    parser.add_argument("--one-session", action="store_true")
    parser.add_argument("--silent-after-login", action="store_true")
    parser.add_argument("--pasv-address")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--short-data", type=int)
    parser.add_argument("--no-data", action="store_true")
    parser.add_argument("--endless-list", action="store_true")
    parser.add_argument("--endless-greeting", action="store_true")
    parser.add_argument("--no-active", action="store_true")
    parser.add_argument("--hold-final-reply", type=float)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    ARGS = parser.parse_args()
    ScriptedDTP.read_limit = ARGS.throttle
    ScriptedDTP.write_limit = ARGS.throttle

    authorizer = RefusingAuthorizer() if ARGS.refuse_login else DummyAuthorizer()
    if ARGS.user:
        authorizer.add_user(ARGS.user, ARGS.password, ARGS.root, perm="elradfmwMT")
    if ARGS.anonymous:
        authorizer.add_anonymous(ARGS.root, perm="elradfmw")
    ScriptedHandler.authorizer = authorizer
    if ARGS.pasv_address:
        ScriptedHandler.masquerade_address = ARGS.pasv_address
    server = FTPServer((ARGS.address, ARGS.port), ScriptedHandler)
    print("READY %d" % server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=False)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    sys.exit(main())
