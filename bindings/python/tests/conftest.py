"""The servers of the binding's tests: pyftpdlib on 127.0.0.1 in a thread of
the test process, and real servers (vsftpd, pyftpdlib; plain and TLS)
started by scripts/ftp-server."""
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

USER, PASSWORD = "ftpuser", "ftppass"


class Server:
    def __init__(self, root, send_limit=None):
        authorizer = DummyAuthorizer()
        authorizer.add_user(USER, PASSWORD, str(root), perm="elradfmwMT")
        attributes = {"authorizer": authorizer, "auth_failed_timeout": 0,
                      "permit_foreign_addresses": False}
        if send_limit is not None:
            attributes["dtp_handler"] = type("Slow", (ThrottledDTPHandler,),
                                             {"write_limit": send_limit})
        handler = type("Handler", (FTPHandler,), attributes)
        self.root = root
        self._server = FTPServer(("127.0.0.1", 0), handler)
        self.host, self.port = self._server.socket.getsockname()[:2]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            self._server.serve_forever(timeout=0.05, blocking=False)
        self._server.close_all()

    def close(self):
        self._stop.set()
        self._thread.join(10)

    def logon(self):
        """Session arguments for the test login."""
        return (self.host, self.port, USER, PASSWORD)


@pytest.fixture
def server(tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    s = Server(root)
    yield s
    s.close()


@pytest.fixture
def slow_server(tmp_path):
    """Sends data at 256 KiB/s, so that a transfer is still running when a
    test acts on it."""
    root = tmp_path / "root"
    root.mkdir()
    s = Server(root, send_limit=256 * 1024)
    yield s
    s.close()


SCRIPTS = Path(__file__).resolve().parents[3] / "scripts"


def _free(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def _greeted(port, process, deadline):
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                if s.makefile("rb").readline().startswith(b"220"):
                    return True
        except OSError:
            time.sleep(0.02)
    return False


class RealServer:
    """A server run by scripts/ftp-server in a folder of its own: name is
    vsftpd, proftpd, pure-ftpd or pyftpdlib, with -tls for explicit TLS."""

    def __init__(self, name, folder):
        self.name = name
        self.tls = name.endswith("-tls")
        for _ in range(3):
            port = random.randrange(10000, 20000)
            lo = random.randrange(20000, 32000, 16)
            if not (_free(port) and all(_free(p) for p in range(lo, lo + 16))):
                continue
            self.process = subprocess.Popen(
                [str(SCRIPTS / "ftp-server"), name, str(folder), str(port), str(lo), str(lo + 15)],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=dict(os.environ, FTPBRIDGE_STOP_WITH_PARENT="1"), start_new_session=True)
            if _greeted(port, self.process, time.monotonic() + 20):
                break
            self.close()
        else:
            raise RuntimeError(f"{name} did not start")
        self.host, self.port = "127.0.0.1", port
        self.root = Path(folder) / "root"
        self.cafile = Path(folder) / "tls" / "ca.pem"
        # Files the tests put there are served and changed by the login.
        os.chmod(self.root, 0o777)

    def logon(self):
        return (self.host, self.port, USER, PASSWORD)

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except OSError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def _real_names():
    names = ["pyftpdlib", "pyftpdlib-tls"]
    if os.geteuid() == 0:  # vsftpd runs only as root
        names += ["vsftpd", "vsftpd-tls"]
    return names


def start_real_server(name):
    """A RealServer in a folder of its own that the server's login can
    reach (pytest's own folders are the test user's alone)."""
    folder = tempfile.mkdtemp(prefix=f"ftpbridge-python-{name}-")
    os.chmod(folder, 0o755)
    try:
        return RealServer(name, folder)
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise


@pytest.fixture(params=_real_names())
def real_server(request):
    s = start_real_server(request.param)
    yield s
    s.close()
    shutil.rmtree(s.root.parent, ignore_errors=True)
