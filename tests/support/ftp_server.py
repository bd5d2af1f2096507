"""FTP server for the tests: serves one folder to one user (read and write), on 127.0.0.1.

Any first-level folder of the served one is also a user of its own (same password, that folder as
its root), so a test that needs a fixed remote path (e.g. "bin") gets a tree nobody else touches.
Such a user whose folder starts with "sem_passivo" is refused passive mode (PASV and EPSV), as a
server behind a firewall that opens only port 21 would be. One whose folder starts with "conta_"
is not enclosed in it: it sees the whole served folder as "/" and starts in "/<its folder>", as on
a server that does not chroot its accounts.

Run by Debian's own python3, which has python3-pyftpdlib. Writes --ready-file once it listens.
"""
import argparse
import errno
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


OPEN_ACCOUNT_PREFIX = "conta_"


class FolderAuthorizer(DummyAuthorizer):
    def __init__(self, root, user, password):
        super().__init__()
        self.root = root
        self.password = password
        self.add_user(user, password, root, perm="elradfmwMT")

    def validate_authentication(self, username, password, handler):
        if (username not in self.user_table and username not in (".", "..") and "/" not in username
                and os.path.isdir(os.path.join(self.root, username))):
            home = self.root if username.startswith(OPEN_ACCOUNT_PREFIX) else os.path.join(self.root, username)
            self.add_user(username, self.password, home, perm="elradfmwMT")
        return super().validate_authentication(username, password, handler)


class SessionFS(AbstractedFS):
    """pyftpdlib checks a CWD by changing the process's folder, which every session thread shares:
    a session inside a test folder that another test then removes leaves the process in a removed
    folder, and every later CWD of every session fails. Check the folder without changing it."""

    def chdir(self, path):
        if not os.path.exists(path):
            raise OSError(errno.ENOENT, os.strerror(errno.ENOENT), path)
        if not os.path.isdir(path):
            raise OSError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), path)
        self.cwd = self.fs2ftp(path)


NO_PASSIVE_PREFIX = "sem_passivo"


class Handler(FTPHandler):
    def on_login(self, username):
        if username.startswith(OPEN_ACCOUNT_PREFIX):
            self.fs.cwd = "/" + username

    def _passive_refused(self):
        if self.username and self.username.startswith(NO_PASSIVE_PREFIX):
            self.respond("502 Passive mode refused: only port 21 is open.")
            return True
        return False

    def ftp_PASV(self, line):
        if not self._passive_refused():
            super().ftp_PASV(line)

    def ftp_EPSV(self, line):
        if not self._passive_refused():
            super().ftp_EPSV(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = FolderAuthorizer(args.root, args.user, args.password)
    handler = Handler
    handler.authorizer = authorizer
    handler.abstracted_fs = SessionFS
    handler.banner = "Tessovarin test FTP"
    # A refused login is answered at once, not after the default 3 s.
    handler.auth_failed_timeout = 0.1
    # One thread per session: a session waiting on a data connection never holds up the others.
    server = ThreadedFTPServer((args.host, args.port), handler)
    server.max_cons = 64
    with open(args.ready_file, "w") as ready:
        ready.write("ok\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
