"""The exceptions of the binding."""
from typing import Optional

# getLastErrorKind's values (FTPBRIDGE_FAILURE_... of the header).
FAILURE_NONE = 0
FAILURE_TIMEOUT = 1
FAILURE_CONNECTION_REFUSED = 2
FAILURE_NAME_NOT_RESOLVED = 3
FAILURE_CLOSED_BY_SERVER = 4
FAILURE_SERVER_REFUSAL = 5
FAILURE_TLS_CERTIFICATE = 6
FAILURE_TLS_OTHER = 7
FAILURE_LOCAL_FILE = 8
FAILURE_STOPPED = 9
FAILURE_CUT_TRANSFER = 10
FAILURE_GARBLED_REPLY = 11
FAILURE_NOT_CONNECTED = 12
FAILURE_BAD_ARGUMENT = 13
FAILURE_OTHER = 14
FAILURE_VERIFICATION = 15


class FtpError(Exception):
    """A call the library refused or could not carry out.

    Attributes:
        call:  the export that failed ("login", "DownloadFile", ...).
        reply: the library's words for the failure (getLastError): the
               server's failing reply, or a reason such as "time-out"; for a
               transfer, the transfer's own.
        code:  the 3-digit code of the last reply (getLastReplyCode), None
               when there was none or the library is too old to say.
        kind:  one of the FAILURE_... values (getLastErrorKind), None when
               the library is too old to say.
    """

    def __init__(self, call: str, reply: str = "", code: Optional[int] = None,
                 kind: Optional[int] = None) -> None:
        self.call = call
        self.reply = reply
        self.code = code
        self.kind = kind
        super().__init__(f"{call} failed" + (f": {reply}" if reply else ""))

    @property
    def reason(self) -> str:
        """The same text as reply (the name earlier versions gave it)."""
        return self.reply


class LogonRefused(FtpError):
    """The server refused the user name or password (530 at the logon)."""


class NotFound(FtpError):
    """The remote file or folder does not exist, or may not be used (550)."""


class FtpTimeout(FtpError, TimeoutError):
    """A network wait ran out (the session's time-out)."""


class TlsCertificateError(FtpError):
    """The server's certificate was refused: untrusted, expired, another
    name, or another key than the pin."""


def classify(call: str, reply: str, code: Optional[int], kind: Optional[int]) -> FtpError:
    """The FtpError subclass that names the failure best. The kind decides
    where the library gives one; older libraries are read by their texts."""
    lowered = reply.lower()
    if kind == FAILURE_TIMEOUT or (kind is None and "time-out" in lowered):
        cls = FtpTimeout
    elif kind == FAILURE_TLS_CERTIFICATE or (
            kind is None and lowered.startswith("tls") and "certificate" in lowered):
        cls = TlsCertificateError
    elif call in ("login", "loginEx", "ftpbridge_login") and (code == 530 or reply.startswith("530")):
        cls = LogonRefused
    elif code == 550 or reply.startswith("550"):
        cls = NotFound
    else:
        cls = FtpError
    return cls(call, reply, code, kind)
