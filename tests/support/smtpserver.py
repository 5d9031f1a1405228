"""A real SMTP server on 127.0.0.1 for the tests, on a port the system chooses.

Prints "PORT <number>" once it accepts connections. Every message it accepts is stored in FOLDER as
message-<n>.eml (the bytes received) with message-<n>.envelope beside it: "FROM <address>", one
"TO <address>" per recipient and, after a login, "LOGIN <user>". The files are written before the server
answers the end of the data, so a sender that has been told "sent" finds them.

  --refuse          answer every recipient with 550
  --login U:P       offer AUTH without TLS and accept only that user and password
  --silent          accept connections and never say a word (a hung server)
  --tls CERT KEY    offer STARTTLS with that certificate (PEM) and key
  --lan             listen on every address and print "ADDRESS <ip>": this machine's address towards other
                    machines (none printed when it has only the loopback one)

Run with Debian's interpreter (/usr/bin/python3), which has the aiosmtpd module.
"""

import argparse
import asyncio
import os
import socket
import time


def serve_silently():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never answered


class Handler:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = refuse
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, f"message-{self.count}")
        lines = [f"FROM {envelope.mail_from}"] + [f"TO {to}" for to in envelope.rcpt_tos]
        login = getattr(session, "cf_login", None)
        if login:
            lines.append(f"LOGIN {login}")
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        with open(base + ".envelope", "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        return "250 Message accepted"


def outward_address():
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("192.0.2.1", 9))  # no packet is sent: only the route is looked up
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if address.startswith("127.") else address


def serve(folder, refuse, login, tls, lan):
    import ssl
    from aiosmtpd.smtp import SMTP, AuthResult

    handler = Handler(folder, refuse)
    user, _, password = (login or "").partition(":")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login.decode() == user and auth_data.password.decode() == password
        if ok:
            session.cf_login = user
        return AuthResult(success=ok, handled=False)

    context = None
    if tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(tls[0], tls[1])

    def make():
        options = {"hostname": "cf-test", "tls_context": context, "require_starttls": False}
        if login:
            return SMTP(handler, authenticator=authenticator, auth_required=True, auth_require_tls=False,
                        **options)
        return SMTP(handler, **options)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(make, "0.0.0.0" if lan else "127.0.0.1", 0))
    if lan:
        address = outward_address()
        if address:
            print(f"ADDRESS {address}", flush=True)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    loop.run_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--login")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--lan", action="store_true")
    args = parser.parse_args()
    if args.silent:
        serve_silently()
    else:
        serve(args.folder, args.refuse, args.login, args.tls, args.lan)


if __name__ == "__main__":
    main()
