"""The Pythonic layer: sessions, listings and background transfers."""
import ctypes
import os
import stat as _stat
import threading
import time
import uuid
from datetime import datetime, timedelta, timezone
from typing import Any, Callable, List, NamedTuple, Optional, Union

from . import _native
from ._errors import FtpError, classify

# Channel statuses of getBytes.
DOWNLOAD_RUNNING = 1
UPLOAD_RUNNING = 3
SUCCEEDED = 4
FAILED = 5
_RUNNING = (DOWNLOAD_RUNNING, UPLOAD_RUNNING)

# Rows of FileListEntryEx.Flags.
_NAME_CUT = 1
_TIME_MASK = 6
_TIME_EXACT_UTC = 2
_TYPES = {0: "file", 1: "folder", 2: "link", 3: "other"}
_TLS_MODES = {None: 0, "": 0, "none": 0, "explicit": 1, "implicit": 2}
_UNKNOWN_TIME = -(2 ** 63)
_EPOCH_UTC = datetime(1970, 1, 1, tzinfo=timezone.utc)
_EPOCH_LOCAL = datetime(1970, 1, 1)

# How long one waitChannel call blocks before progress is reported (ms), and
# the pause between polls for a library without waitChannel (s).
_WAIT_SLICE_MS = 100
_POLL_PAUSE = 0.05

PathLike = Union[str, bytes, "os.PathLike[str]"]
Text = Union[str, bytes]


class Entry(NamedTuple):
    """One entry of a full listing (listdir, stat).

    name:        the whole name (str; bytes that are not UTF-8 are kept as
                 surrogate escapes, so the name can be given back as is).
    size:        bytes, exact (64-bit); None when unknown (folders, mostly).
    modified:    an aware UTC datetime when the server gave an exact UTC time
                 (MLSD, MLST, MDTM), a naive datetime for a server-local time
                 (LIST lines; a date only at 00:00), None when unknown.
    type:        "file", "folder", "link" or "other".
    permissions: "rwxr-xr-x", an MLSD perm fact, or "".
    name_cut:    True when the name was longer than a row holds (1023 bytes).
    """
    name: str
    size: Optional[int]
    modified: Optional[datetime]
    type: str
    permissions: str
    name_cut: bool

    @property
    def is_dir(self) -> bool:
        """Whether the entry is a folder."""
        return self.type == "folder"


class Progress(NamedTuple):
    """A transfer's state: status (1 download running, 3 upload running, 4
    succeeded, 5 failed, -1 unknown channel), bytes moved and bytes left."""
    status: int
    transferred: int
    remaining: int


def _text(value: Optional[Text]) -> Optional[bytes]:
    """A text argument as bytes: str is sent as UTF-8, bytes unchanged."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    return str(value).encode("utf-8", "surrogateescape")


def _local(path: PathLike) -> bytes:
    """A local file name as the platform's file system spells it (UTF-8 on
    Windows, as the library takes it)."""
    name = os.fspath(path)
    if isinstance(name, bytes):
        return name
    return name.encode("utf-8", "surrogateescape") if os.name == "nt" else os.fsencode(name)


def _decode(raw: bytes) -> str:
    return raw.decode("utf-8", "surrogateescape")


def _entry(row: _native.FileListEntryEx) -> Entry:
    time_kind = row.Flags & _TIME_MASK
    modified: Optional[datetime] = None
    if time_kind and row.Modified != _UNKNOWN_TIME:
        try:
            if time_kind == _TIME_EXACT_UTC:
                modified = _EPOCH_UTC + timedelta(seconds=row.Modified)
            else:
                modified = _EPOCH_LOCAL + timedelta(seconds=row.Modified)
        except OverflowError:
            modified = None
    return Entry(name=_decode(row.Name), size=None if row.Size < 0 else row.Size,
                 modified=modified, type=_TYPES.get(row.Type, "other"),
                 permissions=_decode(row.Permissions), name_cut=bool(row.Flags & _NAME_CUT))


class Session:
    """One FTP session of the library; a context manager that logs out and
    releases the session at the end of its block.

        with Session("127.0.0.1", 21, "user", "password", tls="explicit") as ftp:
            for entry in ftp.listdir("/"):
                print(entry.name, entry.size, entry.modified)
            ftp.download("/big.iso", "big.iso").wait()

    A session serves one call at a time; this class holds a lock around each
    call, so sharing an object between threads is safe, if not parallel.
    Failures raise FtpError (or a subclass: LogonRefused, NotFound,
    FtpTimeout, TlsCertificateError).
    """

    def __init__(self, host: Optional[str] = None, port: int = 21, user: str = "anonymous",
                 password: str = "", *, tls: Optional[str] = None, cafile: Optional[PathLike] = None,
                 pin: Optional[str] = None, verify: bool = True, timeout: Optional[int] = None,
                 trace: Optional[Callable[[int, str], Any]] = None, account: str = "",
                 firewall_host: str = "", firewall_port: int = 21, firewall_user: str = "",
                 firewall_password: str = "", firewall_type: int = 0) -> None:
        """Makes a session; with a host, logs on at once.

        tls: None (plain FTP), "explicit" (AUTH TLS, required) or "implicit"
        (TLS from the first byte). cafile: a PEM file of CA certificates
        trusted beside the system's. pin: the SHA-256 of the server's public
        key (64 hex digits). verify=False: encrypted but not authenticated.
        timeout: the bound on every network wait, in seconds (10 by default).
        trace: a callable(direction, line), direction 0 for a command sent and
        1 for a reply line; it runs on the library's threads too.
        """
        self._lib = _native.library()
        self._lock = threading.RLock()
        self._trace: Optional[Any] = None
        self._trace_callable: Optional[Callable[[int, str], Any]] = None
        self._timeout = 10
        self._transfers: "set[Transfer]" = set()
        self._handle = self._lib.getCFtpClient()
        if not self._handle:
            raise MemoryError("getCFtpClient gave no session")
        try:
            if tls is not None or cafile is not None or pin is not None or not verify:
                self.set_tls(tls, cafile=cafile, pin=pin, verify=verify)
            if timeout is not None:
                self.timeout = timeout
            if trace is not None:
                self.trace = trace
            if host is not None:
                self.login(host, port, user, password, account=account,
                           firewall_host=firewall_host, firewall_port=firewall_port,
                           firewall_user=firewall_user, firewall_password=firewall_password,
                           firewall_type=firewall_type)
        except BaseException:
            self.close()
            raise

    # -- life cycle --------------------------------------------------------
    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def close(self) -> None:
        """Logs out when connected and releases the session (idempotent).
        Transfers still running are stopped; their local files are left as
        a failed transfer leaves them."""
        with self._lock:
            # Transfers that ended and were not polled yet: their outcome is
            # collected first, so a finished download keeps its file.
            for transfer in list(self._transfers):
                if self._handle:
                    try:
                        transfer.progress()
                    except Exception:
                        pass
            if self._handle:
                if self._lib.IsConnected(self._handle):
                    self._lib.Logout(self._handle)
                self._lib.releaseCFtpClient(self._handle)
                self._handle = None
            transfers, self._transfers = self._transfers, set()
        for transfer in transfers:
            transfer._finish(False)

    def _live(self) -> Any:
        if not self._handle:
            raise ValueError("the session is closed")
        return self._handle

    def _call(self, export: str, *arguments: Any) -> Any:
        with self._lock:
            return getattr(self._lib, export)(self._live(), *arguments)

    # -- diagnostics ---------------------------------------------------------
    @property
    def last_error(self) -> str:
        """Why the session's last call failed ("" after a success)."""
        return self._read_text("getLastError")

    @property
    def last_reply(self) -> str:
        """The server's last reply on the control connection, lines joined by LF."""
        return self._read_text("getLastReply")

    @property
    def home(self) -> str:
        """The folder the server put the user in at logon ("" when unknown)."""
        return self._read_text("getHomeDirectory")

    @property
    def last_reply_code(self) -> Optional[int]:
        """The 3-digit code of the last reply; None when none (or the library
        is too old to say)."""
        with self._lock:
            if not self._handle or not hasattr(self._lib, "getLastReplyCode"):
                return None
            code = self._lib.getLastReplyCode(self._handle)
        return code if code > 0 else None

    @property
    def last_error_kind(self) -> Optional[int]:
        """The last call's failure kind (ftpbridge.FAILURE_...; 0 after a
        success), None when the library is too old to say."""
        with self._lock:
            if not self._handle or not hasattr(self._lib, "getLastErrorKind"):
                return None
            kind = self._lib.getLastErrorKind(self._handle)
        return kind if kind >= 0 else None

    def _read_text(self, export: str) -> str:
        with self._lock:
            if not self._handle:
                return ""
            function = getattr(self._lib, export)
            length = function(self._handle, None, 0)
            if length <= 0:
                return ""
            buffer = ctypes.create_string_buffer(length + 1)
            function(self._handle, buffer, length + 1)
            return _decode(buffer.value)

    def _error(self, call: str) -> FtpError:
        with self._lock:
            return classify(call, self.last_error, self.last_reply_code, self.last_error_kind)

    def _check(self, call: str, ok: bool) -> None:
        if not ok:
            raise self._error(call)

    # -- settings ------------------------------------------------------------
    def set_tls(self, mode: Optional[str] = "explicit", *, cafile: Optional[PathLike] = None,
                pin: Optional[str] = None, verify: bool = True) -> None:
        """TLS for the next login: mode None, "explicit" or "implicit"; see
        the constructor for the rest."""
        if mode not in _TLS_MODES:
            raise ValueError(f"tls is None, 'explicit' or 'implicit', not {mode!r}")
        self._check("SetTlsMode", self._call("SetTlsMode", _TLS_MODES[mode]))
        self._check("SetTlsCaFile", self._call(
            "SetTlsCaFile", None if cafile is None else _local(cafile)))
        self._check("SetTlsPin", self._call("SetTlsPin", _text(pin)))
        self._check("SetTlsVerify", self._call("SetTlsVerify", 1 if verify else 0))

    @property
    def timeout(self) -> int:
        """The bound on every network wait, 1 to 3600 seconds (10 by default)."""
        return self._timeout

    @timeout.setter
    def timeout(self, seconds: int) -> None:
        self._check("SetTimeout", self._call("SetTimeout", int(seconds)))
        self._timeout = int(seconds)

    @property
    def trace(self) -> Optional[Callable[[int, str], Any]]:
        """A callable(direction, line) for each command sent (0) and reply
        line read (1), the password shown as "****"; None: off."""
        return self._trace_callable

    @trace.setter
    def trace(self, callback: Optional[Callable[[int, str], Any]]) -> None:
        if callback is None:
            native = _native.TRACE_CALLBACK()
        else:
            def forward(_context: Any, direction: int, line: bytes) -> None:
                try:
                    callback(direction, _decode(line or b""))
                except Exception:
                    pass  # an exception cannot cross the library

            native = _native.TRACE_CALLBACK(forward)
        with self._lock:
            self._check("SetTraceCallback", self._call("SetTraceCallback", native, None))
            self._trace = native  # kept alive while the library may call it
            self._trace_callable = callback

    def set_buffer_size(self, size: int) -> None:
        """The transfer block size in bytes (512 to 16 MiB)."""
        self._check("SetBufferSize", self._call("SetBufferSize", size))

    def set_max_connections(self, n: int) -> None:
        """At most n worker connections at once (0: no limit); needs a library
        with SetMaxConnections."""
        self._later("SetMaxConnections")
        self._check("SetMaxConnections", self._call("SetMaxConnections", n))

    def _later(self, export: str) -> None:
        if not hasattr(self._lib, export):
            raise NotImplementedError(f"the loaded library has no {export}")

    def set_verify(self, on: bool = True) -> None:
        """Checks every transfer started afterwards against the server's hash
        (needs a library with SetVerify)."""
        self._later("SetVerify")
        self._check("SetVerify", self._call("SetVerify", 1 if on else 0))

    def file_hash(self, path: Text, algorithm: str = "SHA-256") -> str:
        """The server's hash of a whole remote file as lower-case hex:
        "SHA-512", "SHA-256", "SHA-1", "MD5" or "CRC32" (needs a library with
        getFileHash)."""
        self._later("getFileHash")
        with self._lock:
            function = self._lib.getFileHash
            length = function(self._live(), _text(path), _text(algorithm), None, 0)
            if length <= 0:
                raise self._error("getFileHash")
            buffer = ctypes.create_string_buffer(length + 1)
            function(self._live(), _text(path), _text(algorithm), buffer, length + 1)
            return buffer.value.decode("ascii")

    def set_file_time(self, path: Text, modified: datetime) -> None:
        """Sets a remote file's modification time (MFMT); a naive datetime is
        taken as UTC (needs a library with SetFileTime)."""
        self._later("SetFileTime")
        if modified.tzinfo is None:
            modified = modified.replace(tzinfo=timezone.utc)
        seconds = int((modified - _EPOCH_UTC).total_seconds())
        self._check("SetFileTime", self._call("SetFileTime", _text(path), seconds))

    # -- logon and commands --------------------------------------------------
    def login(self, host: str, port: int = 21, user: str = "anonymous", password: str = "",
              account: str = "", firewall_host: str = "", firewall_port: int = 21,
              firewall_user: str = "", firewall_password: str = "",
              firewall_type: int = 0) -> None:
        """Connects and logs on (firewall_type 0: directly). A host
        "ftpes://name" asks for explicit TLS, "ftps://name" for implicit."""
        if firewall_type == 0 and not account:
            ok = self._call("ftpbridge_login", _text(host), port, _text(user), _text(password))
            self._check("login", ok)
        else:
            ok = self._call("loginEx", _text(host), port, _text(user), _text(password),
                            _text(account), _text(firewall_host), firewall_port,
                            _text(firewall_user), _text(firewall_password), firewall_type)
            self._check("loginEx", ok)

    @property
    def connected(self) -> bool:
        """Whether the control connection is open (sends nothing)."""
        with self._lock:
            return bool(self._handle) and bool(self._lib.IsConnected(self._handle))

    def logout(self) -> None:
        """QUIT."""
        self._check("Logout", self._call("Logout"))

    def noop(self) -> None:
        """NOOP."""
        self._check("Noop", self._call("Noop"))

    def cwd(self, path: Text) -> None:
        """Changes the working folder (CWD)."""
        self._check("ChangeWorkingDirectory", self._call("ChangeWorkingDirectory", _text(path)))

    def cdup(self) -> None:
        """Changes to the parent folder (CDUP)."""
        self._check("ChangeToParentDirectory", self._call("ChangeToParentDirectory"))

    def mkdir(self, path: Text) -> None:
        """Makes a remote folder (MKD)."""
        self._check("MakeDirectory", self._call("MakeDirectory", _text(path)))

    def rmdir(self, path: Text) -> None:
        """Removes an empty remote folder (RMD)."""
        self._check("RemoveDir", self._call("RemoveDir", _text(path)))

    def delete(self, path: Text) -> None:
        """Deletes a remote file (DELE)."""
        self._check("Delete", self._call("Delete", _text(path)))

    def rename(self, old_path: Text, new_path: Text) -> None:
        """Renames a remote file or folder (RNFR, RNTO)."""
        self._check("Rename", self._call("Rename", _text(old_path), _text(new_path)))

    # -- listing -------------------------------------------------------------
    def listdir(self, path: Text = "") -> List[Entry]:
        """Every entry of a folder (MLSD where offered, else LIST), with exact
        sizes, whole names and times; the folder and its parent left out."""
        capacity = 256
        while True:
            rows = (_native.FileListEntryEx * capacity)()
            with self._lock:
                count = self._lib.getFtpFileListEx(self._live(), _text(path), rows, capacity)
                if count < 0:
                    raise self._error("getFtpFileListEx")
            if count <= capacity:
                return [_entry(row) for row in rows[:count]]
            capacity = count

    def stat(self, path: Text) -> Entry:
        """What the server says about one path (its name: the path's last
        element); NotFound when it does not exist."""
        row = _native.FileListEntryEx()
        with self._lock:
            if not self._lib.getFileInfo(self._live(), _text(path), ctypes.byref(row)):
                raise self._error("getFileInfo")
        return _entry(row)

    # -- transfers -----------------------------------------------------------
    def download(self, remote_file: Text, local_file: PathLike, resume: bool = False) -> "Transfer":
        """Starts a background download and returns its Transfer.

        resume=False (the default) replaces the local file: the bytes go to a
        temporary file beside it that takes its name when the transfer has
        succeeded, so a failed download leaves an existing file as it was and
        no new one. resume=True continues a partial local file from its end
        (the library checks, where it can, that it is the remote file's
        start); a failure then leaves no new empty file.
        """
        local = os.fspath(local_file)
        if os.path.islink(local):
            local = os.path.realpath(local)  # the file the link names is replaced
        target = local
        temporary = None
        existed = os.path.lexists(local)
        if not resume and (not existed or _stat.S_ISREG(os.stat(local).st_mode)):
            folder, name = os.path.split(os.path.abspath(local))
            if isinstance(name, bytes):
                temporary = os.path.join(folder, b"." + name + b".part-" + uuid.uuid4().hex.encode())
            else:
                temporary = os.path.join(folder, "." + name + ".part-" + uuid.uuid4().hex)
            target = temporary
        transfer = self._start("DownloadFile", resume, _text(remote_file), _local(target))
        transfer._local, transfer._temporary, transfer._existed = local, temporary, existed
        return transfer

    def upload(self, local_file: PathLike, remote_file: Text, resume: bool = False) -> "Transfer":
        """Starts a background upload and returns its Transfer. resume=False
        (the default) replaces the remote file (STOR); resume=True continues
        a shorter remote file (APPE)."""
        return self._start("UploadFile", resume, _local(local_file), _text(remote_file))

    def _start(self, export: str, resume: bool, first: bytes, second: Optional[bytes]) -> "Transfer":
        channel = _native.I32(0)
        with self._lock:
            self._check("SetResume", self._call("SetResume", 1 if resume else 0))
            ok = self._call(export, first, second, ctypes.byref(channel))
            if not ok:
                raise self._error(export)
            transfer = Transfer(self, export, channel.value)
            self._transfers.add(transfer)
        return transfer


class Transfer:
    """A background download or upload of a session.

    wait() blocks until it ends; progress() polls once; stop() asks it to
    stop. A download's local file takes its name when the end is seen (by
    wait or progress).
    """

    def __init__(self, session: Session, call: str, channel: int) -> None:
        self._session = session
        self._call = call
        self.channel = channel
        self._final: Optional[Progress] = None
        self._error: Optional[FtpError] = None
        self._local: Optional[Any] = None
        self._temporary: Optional[Any] = None
        self._existed = True

    def __repr__(self) -> str:
        return f"<Transfer {self._call} channel {self.channel}>"

    def progress(self) -> Progress:
        """The transfer's Progress now. The first poll after the end gives the
        outcome, which later polls repeat."""
        if self._final is not None:
            return self._final
        session = self._session
        done, left = _native.I64(0), _native.I64(0)
        with session._lock:
            status = session._call("getBytes64", ctypes.byref(done), ctypes.byref(left),
                                   self.channel)
            state = Progress(status, done.value, left.value)
            if status not in _RUNNING:
                self._final = state
                if status != SUCCEEDED:
                    self._error = session._error(self._call)
                session._transfers.discard(self)
        if status not in _RUNNING:
            self._finish(status == SUCCEEDED)
        return state

    def _finish(self, succeeded: bool) -> None:
        """Gives the local file its name, or leaves things as they were."""
        if self._local is None:
            return
        local, temporary, self._local = self._local, self._temporary, None
        try:
            if temporary is not None:
                if succeeded:
                    os.replace(temporary, local)
                elif os.path.lexists(temporary):
                    os.unlink(temporary)
            elif not succeeded and not self._existed and os.path.isfile(local) \
                    and os.path.getsize(local) == 0:
                os.unlink(local)
        except OSError as e:
            if succeeded:
                self._final = Progress(FAILED, *(self._final or Progress(0, 0, 0))[1:])
                self._error = FtpError(self._call, f"the local file cannot be named {local!r}: {e}")

    @property
    def done(self) -> bool:
        """Whether the transfer has ended (polls once)."""
        return self.progress().status not in _RUNNING

    def wait(self, timeout: Optional[float] = None,
             progress: Optional[Callable[[Progress], Any]] = None) -> Progress:
        """Blocks until the transfer ends and returns its final Progress;
        raises FtpError (or a subclass) when it failed, TimeoutError when
        timeout seconds passed with the transfer still running.

        progress(Progress) is called as it goes and once at the end. The wait
        sleeps in the library (waitChannel) where it has that export, and
        otherwise polls at most once per 50 ms.
        """
        deadline = None if timeout is None else time.monotonic() + timeout
        session = self._session
        lib = session._lib
        can_wait = hasattr(lib, "waitChannel")
        while True:
            state = self.progress()
            if progress is not None:
                progress(state)
            if state.status not in _RUNNING:
                break
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                raise TimeoutError(f"{self._call} channel {self.channel} still running")
            if can_wait:
                slice_ms = _WAIT_SLICE_MS if left is None else max(1, min(_WAIT_SLICE_MS,
                                                                          int(left * 1000)))
                handle = session._handle
                if not handle:
                    raise ValueError("the session is closed")
                # The one call that may run beside the session's others.
                lib.waitChannel(handle, self.channel, slice_ms)
            else:
                time.sleep(_POLL_PAUSE if left is None else min(_POLL_PAUSE, left))
        if state.status != SUCCEEDED:
            raise self._error or FtpError(self._call, f"channel {self.channel} ended with "
                                          f"status {state.status}")
        return state

    def stop(self) -> None:
        """Asks the transfer to stop; wait() then raises FtpError."""
        if self._final is None:
            self._session._call("stopChannel", self.channel)
