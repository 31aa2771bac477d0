"""pyftpdlib on 127.0.0.1, in a thread of the test process."""
import threading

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
