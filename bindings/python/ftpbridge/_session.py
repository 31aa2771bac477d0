"""The Pythonic layer: sessions, listings and background transfers."""
import ctypes
import os
import threading
import time
from collections import namedtuple

from . import _native

# Channel statuses of getBytes.
DOWNLOAD_RUNNING = 1
UPLOAD_RUNNING = 3
SUCCEEDED = 4
FAILED = 5

_FIRST_CAPACITY = 1024


class FtpError(Exception):
    """A call the library refused or could not carry out.

    call is the export's name; reason the library's own words for the failure
    (getLastError) when the library has that export, else empty.
    """

    def __init__(self, call, reason=""):
        self.call = call
        self.reason = reason
        super().__init__(f"{call} failed" + (f": {reason}" if reason else ""))


Entry = namedtuple("Entry", "name size link_count is_dir")
Entry.__doc__ = ("One listing row: name (str), size in bytes (None for a folder or an "
                 "unknown size), the link count, and whether it is a folder.")

Progress = namedtuple("Progress", "status transferred remaining")
Progress.__doc__ = ("A transfer's state: status (1 download running, 3 upload running, "
                    "4 succeeded, 5 failed), bytes moved and bytes left.")


def _text(value):
    """A text argument as bytes: str is sent as UTF-8, bytes unchanged."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    return str(value).encode("utf-8", "surrogateescape")


def _local(path):
    """A local file name as the platform's file system spells it."""
    return os.fsencode(path)


class Session:
    """One FTP session of the library: a context manager that logs out and
    releases the session at the end of its block.

    A session serves one call at a time; this class holds a lock around each
    call, so sharing an object between threads is safe, if not parallel.
    """

    def __init__(self, host=None, port=21, user="anonymous", password="", **logon):
        self._lib = _native.library()
        self._lock = threading.RLock()
        self._handle = self._lib.getCFtpClient()
        if not self._handle:
            raise MemoryError("getCFtpClient gave no session")
        if host is not None:
            try:
                self.login(host, port, user, password, **logon)
            except BaseException:
                self.close()
                raise

    # -- life cycle --------------------------------------------------------
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def close(self):
        """Logs out when connected and releases the session (idempotent)."""
        with self._lock:
            if self._handle:
                if self._lib.IsConnected(self._handle):
                    self._lib.Logout(self._handle)
                self._lib.releaseCFtpClient(self._handle)
                self._handle = None

    def _live(self):
        if not self._handle:
            raise ValueError("the session is closed")
        return self._handle

    def last_error(self):
        """The library's reason for the session's last failure ("" when the
        library is too old to say)."""
        return self._read_text("getLastError")

    def last_reply(self):
        """The server's last reply ("" when the library is too old to say)."""
        return self._read_text("getLastReply")

    def _read_text(self, export):
        if not hasattr(self._lib, export) or not self._handle:
            return ""
        function = getattr(self._lib, export)
        size = 256
        while True:
            buffer = ctypes.create_string_buffer(size)
            length = function(self._handle, buffer, size)
            if length < 0:
                return ""
            if length < size:
                return buffer.value.decode("utf-8", "replace")
            size = length + 1

    def _check(self, call, ok):
        if not ok:
            raise FtpError(call, self.last_error())

    def _call(self, export, *arguments):
        with self._lock:
            return getattr(self._lib, export)(self._live(), *arguments)

    # -- logon and commands --------------------------------------------------
    def login(self, host, port=21, user="anonymous", password="", account="",
              firewall_host="", firewall_port=21, firewall_user="",
              firewall_password="", firewall_type=0):
        """Connects and logs on (firewall_type 0: directly); FtpError if not."""
        if firewall_type == 0 and not account:
            ok = self._call("login", _text(host), port, _text(user), _text(password))
            self._check("login", ok)
        else:
            ok = self._call("loginEx", _text(host), port, _text(user), _text(password),
                            _text(account), _text(firewall_host), firewall_port,
                            _text(firewall_user), _text(firewall_password),
                            firewall_type)
            self._check("loginEx", ok)

    @property
    def connected(self):
        with self._lock:
            return bool(self._handle) and self._lib.IsConnected(self._handle)

    def logout(self):
        self._check("Logout", self._call("Logout"))

    def noop(self):
        self._check("Noop", self._call("Noop"))

    def cwd(self, path):
        self._check("ChangeWorkingDirectory", self._call("ChangeWorkingDirectory", _text(path)))

    def cdup(self):
        self._check("ChangeToParentDirectory", self._call("ChangeToParentDirectory"))

    def mkdir(self, path):
        self._check("MakeDirectory", self._call("MakeDirectory", _text(path)))

    def rmdir(self, path):
        self._check("RemoveDir", self._call("RemoveDir", _text(path)))

    def delete(self, path):
        self._check("Delete", self._call("Delete", _text(path)))

    def rename(self, old_path, new_path):
        self._check("Rename", self._call("Rename", _text(old_path), _text(new_path)))

    def set_buffer_size(self, size):
        """The transfer block size in bytes (512 to 16 MiB)."""
        self._check("SetBufferSize", self._call("SetBufferSize", size))

    # -- listing -------------------------------------------------------------
    def listdir(self, path=""):
        """Every entry of a folder, as Entry tuples.

        getFtpFileListN writes at most the room it is given; a library that
        returns the listing's full row count says how much room is needed, an
        older one fills the room exactly, and either way the call is repeated
        with room enough.
        """
        capacity = _FIRST_CAPACITY
        while True:
            rows = (_native.FileListEntry * capacity)()
            with self._lock:
                count = self._lib.getFtpFileListN(self._live(), _text(path), rows, capacity)
                failure = self.last_error() if count <= 0 else ""
            if count < 0 or failure:
                raise FtpError("getFtpFileListN", failure)
            if count < capacity:
                return [_entry(row) for row in rows[:count]]
            capacity = count + 1 if count > capacity else capacity * 2

    # -- transfers -----------------------------------------------------------
    def download(self, remote_file, local_file):
        """Starts a background download; an existing local file is continued."""
        return self._start("DownloadFile", _text(remote_file), _local(local_file))

    def upload(self, local_file, remote_file):
        """Starts a background upload; a shorter remote file is continued."""
        return self._start("UploadFile", _local(local_file), _text(remote_file))

    def _start(self, export, first, second):
        channel = _native.I32(0)
        ok = self._call(export, first, second, ctypes.byref(channel))
        self._check(export, ok)
        return Transfer(self, export, channel.value)


def _entry(row):
    # Size -1: a folder, or a file whose size the listing did not give.
    size = None if row.Size < 0 else row.Size
    return Entry(row.Name.decode("utf-8", "surrogateescape"), size, row.LinkCount,
                 row.Size == -1)


class Transfer:
    """A background download or upload of a session."""

    def __init__(self, session, call, channel):
        self._session = session
        self._call = call
        self.channel = channel
        self._final = None

    def progress(self):
        """The transfer's Progress now. The first poll after the end gives the
        outcome, which later polls repeat."""
        if self._final is not None:
            return self._final
        done, left = _native.I64(0), _native.I64(0)
        status = self._session._call("getBytes64", ctypes.byref(done), ctypes.byref(left),
                                     self.channel)
        state = Progress(status, done.value, left.value)
        if status in (SUCCEEDED, FAILED) or status < 0:
            self._final = state
        return state

    @property
    def done(self):
        return self.progress().status not in (DOWNLOAD_RUNNING, UPLOAD_RUNNING)

    def wait(self, callback=None, interval=0.05, timeout=None):
        """Polls until the transfer ends, calling callback(progress) after each
        poll; returns the final Progress, or raises FtpError when the transfer
        failed (TimeoutError after timeout seconds, the transfer still running)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            state = self.progress()
            if callback is not None:
                callback(state)
            if state.status not in (DOWNLOAD_RUNNING, UPLOAD_RUNNING):
                break
            if deadline is not None and time.monotonic() > deadline:
                raise TimeoutError(f"{self._call} channel {self.channel} still running")
            time.sleep(interval)
        if state.status != SUCCEEDED:
            raise FtpError(self._call, self._session.last_error()
                           or f"channel {self.channel} ended with status {state.status}")
        return state

    def stop(self):
        """Asks the transfer to stop at its next block; wait() then raises."""
        if self._final is None:
            self._session._call("stopChannel", self.channel)
