#!/usr/bin/python3
"""SMTP sinks for the tests, all in one process (Debian's python3-aiosmtpd).

Instances, each on its own port:
  implicit  TLS from the first byte, no authentication offered
  starttls  plain start, STARTTLS required before MAIL; AUTH (after TLS) with the test account
  auth      TLS from the first byte, AUTH with the test account required
  plain     no TLS at all (STARTTLS is not offered)
  stall     accepts connections and never says a word

Every accepted message is written to <mail-dir>/<uuid>.json (envelope, TLS state, login, decoded
headers, subject and body) before the server answers 250, so a client that got its 250 finds the
file. Every AUTH attempt appends "ok" or "fail" to <mail-dir>/auth/<login>.log.
"""

import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl
import sys
import uuid

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.rename(tmp, path)


class Recorder:
    def __init__(self, name, folder):
        self.name = name
        self.folder = folder

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(preferencelist=("html", "plain"))
        login = session.login_data
        record = {
            "instance": self.name,
            "starttls": session.ssl is not None,
            "login": login.decode("utf-8", "replace") if isinstance(login, bytes) else login,
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "headers": [[k, str(v)] for k, v in msg.items()],
            "subject": str(msg.get("Subject", "")),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "body": body.get_content() if body is not None else "",
            "raw": raw.decode("utf-8", "replace"),
        }
        path = os.path.join(self.folder, uuid.uuid4().hex + ".json")
        write_atomically(path, json.dumps(record, ensure_ascii=False, indent=1))
        return "250 OK"


class Authenticator:
    def __init__(self, folder, user, password):
        self.folder = os.path.join(folder, "auth")
        os.makedirs(self.folder, exist_ok=True)
        self.user = user
        self.password = password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        ok = login == self.user and auth_data.password.decode("utf-8", "replace") == self.password
        safe = "".join(c if c.isalnum() or c in "._-@" else "_" for c in login) or "_"
        with open(os.path.join(self.folder, safe + ".log"), "a", encoding="utf-8") as f:
            f.write("ok\n" if ok else "fail\n")
        return AuthResult(success=ok, handled=False, auth_data=auth_data)


async def stall(reader, writer):
    # Hold the connection open without a greeting until the client gives up.
    try:
        while await reader.read(4096):
            pass
    finally:
        writer.close()


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--mail-dir", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--ready-file", required=True)
    for name in ("implicit", "starttls", "auth", "plain", "stall"):
        p.add_argument("--" + name, type=int, required=True)
    a = p.parse_args()

    os.makedirs(a.mail_dir, exist_ok=True)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(a.cert, a.key)
    authenticator = Authenticator(a.mail_dir, a.user, a.password)
    loop = asyncio.get_running_loop()

    def factory(name, **kwargs):
        return lambda: SMTP(Recorder(name, a.mail_dir), hostname="localhost", loop=loop, **kwargs)

    servers = [
        await loop.create_server(factory("implicit"), a.host, a.implicit, ssl=tls),
        await loop.create_server(
            factory("starttls", tls_context=tls, require_starttls=True, authenticator=authenticator),
            a.host, a.starttls),
        # TLS is there from the first byte, which aiosmtpd's own TLS check does not see.
        await loop.create_server(
            factory("auth", authenticator=authenticator, auth_required=True, auth_require_tls=False),
            a.host, a.auth, ssl=tls),
        await loop.create_server(factory("plain"), a.host, a.plain),
        await asyncio.start_server(stall, a.host, a.stall),
    ]
    write_atomically(a.ready_file, str(os.getpid()))
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    import warnings

    warnings.simplefilter("ignore")
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
