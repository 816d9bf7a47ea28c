"""SMTP server for the tests: aiosmtpd on loopback with AUTH required,
delivering every accepted message into the recipient's Maildir, as an MDA
would, before it answers 250.

Run with the system Python that has aiosmtpd:
    /usr/bin/python3 smtp_server.py USERS_FILE MAIL_DIR PORT_FILE PID_FILE CERT KEY [UID GID]
USERS_FILE holds "user:password" lines. The server listens on three free
ports of 127.0.0.1 and writes them to PORT_FILE, one a line, once it accepts
connections: the plain port (STARTTLS offered, AUTH allowed without it), the
submission port (STARTTLS required before anything else, AUTH only after it)
and the SMTPS port (TLS from the first byte). CERT and KEY are PEM files.
"""
import asyncio
import logging
import os
import socket
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Server(SMTP):
    # The customary challenges; the library's own are "User Name\0" and "Password\0".
    AuthLoginUsernameChallenge = "Username:"
    AuthLoginPasswordChallenge = "Password:"


class MaildirDelivery:
    def __init__(self, users, mail_dir, owner):
        self.users = users
        self.mail_dir = mail_dir
        self.owner = owner
        self.serial = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@", 1)[0]
        if local not in self.users:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 Ok"

    async def handle_DATA(self, server, session, envelope):
        for address in envelope.rcpt_tos:
            self.deliver(address.split("@", 1)[0], envelope.original_content)
        return "250 2.0.0 Ok: queued"

    def deliver(self, user, content):
        self.serial += 1
        maildir = os.path.join(self.mail_dir, user, "Maildir")
        name = "%d.M%06dP%dQ%d.%s" % (time.time(), time.time_ns() // 1000 % 1000000, os.getpid(), self.serial,
                                      socket.gethostname())
        temporary = os.path.join(maildir, "tmp", name)
        with open(temporary, "wb") as f:
            f.write(content)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, 0o644)
        if self.owner is not None:
            os.chown(temporary, *self.owner)
        os.rename(temporary, os.path.join(maildir, "new", name))


def main():
    users_file, mail_dir, port_file, pid_file, cert_file, key_file = sys.argv[1:7]
    owner = (int(sys.argv[7]), int(sys.argv[8])) if len(sys.argv) > 8 else None
    users = {}
    with open(users_file) as f:
        for line in f:
            user, _, password = line.rstrip("\n").partition(":")
            users[user] = password
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    def check_password(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and users.get(auth_data.login.decode()) == auth_data.password.decode()
        return AuthResult(success=ok, handled=False)

    handler = MaildirDelivery(users, mail_dir, owner)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(cert_file, key_file)
    common = dict(hostname="localhost", authenticator=check_password, auth_required=True,
                  data_size_limit=64 * 1024 * 1024)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def listen(ssl_context=None, **options):
        return loop.run_until_complete(loop.create_server(
            lambda: Server(handler, **common, **options), "127.0.0.1", 0, ssl=ssl_context))

    servers = [
        listen(tls_context=tls, auth_require_tls=False),
        listen(tls_context=tls, require_starttls=True, auth_require_tls=True),
        # aiosmtpd does not count implicit TLS as TLS for AUTH: allowed here.
        listen(ssl_context=tls, auth_require_tls=False),
    ]
    ports = [server.sockets[0].getsockname()[1] for server in servers]
    with open(pid_file + ".tmp", "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(pid_file + ".tmp", pid_file)
    with open(port_file + ".tmp", "w") as f:
        f.write("".join("%d\n" % port for port in ports))
    os.rename(port_file + ".tmp", port_file)
    try:
        loop.run_forever()
    finally:
        for server in servers:
            server.close()


if __name__ == "__main__":
    main()
