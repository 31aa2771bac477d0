"""ftpbridge: the Python binding of libftpbridge, an FTP client library.

    import ftpbridge

    with ftpbridge.Session("127.0.0.1", 21, "user", "password", tls="explicit") as ftp:
        for entry in ftp.listdir("/"):
            print(entry.name, entry.size, entry.modified)
        ftp.download("/remote.bin", "local.bin").wait()

Session is one FTP session (a context manager); listdir and stat give Entry
rows with exact sizes, whole names and times; download and upload start a
background Transfer, whose wait() blocks until it ends. Failures raise
FtpError with .reply, .code and .kind, or one of its subclasses LogonRefused,
NotFound, FtpTimeout and TlsCertificateError.

The library is loaded from FTPBRIDGE_LIBRARY when set, else the copy inside
this package (a wheel carries one), else the system loader's path.
"""
import ctypes

from ._errors import (FAILURE_BAD_ARGUMENT, FAILURE_CLOSED_BY_SERVER, FAILURE_CONNECTION_REFUSED,
                      FAILURE_CUT_TRANSFER, FAILURE_GARBLED_REPLY, FAILURE_LOCAL_FILE,
                      FAILURE_NAME_NOT_RESOLVED, FAILURE_NONE, FAILURE_NOT_CONNECTED,
                      FAILURE_OTHER, FAILURE_SERVER_REFUSAL, FAILURE_STOPPED,
                      FAILURE_TIMEOUT, FAILURE_TLS_CERTIFICATE, FAILURE_TLS_OTHER,
                      FAILURE_VERIFICATION, FtpError,
                      FtpTimeout, LogonRefused, NotFound, TlsCertificateError)
from ._native import FileListEntry, FileListEntryEx, LibraryNotFound, library
from ._session import (DOWNLOAD_RUNNING, FAILED, SUCCEEDED, UPLOAD_RUNNING, Entry, Progress,
                       Session, Transfer)

__version__ = "0.2.0"
__all__ = ["Session", "Transfer", "Entry", "Progress", "FtpError", "LogonRefused", "NotFound",
           "FtpTimeout", "TlsCertificateError", "LibraryNotFound", "FileListEntry",
           "FileListEntryEx", "library", "library_version", "self_test", "DOWNLOAD_RUNNING",
           "UPLOAD_RUNNING", "SUCCEEDED", "FAILED", "FAILURE_NONE", "FAILURE_TIMEOUT",
           "FAILURE_CONNECTION_REFUSED", "FAILURE_NAME_NOT_RESOLVED", "FAILURE_CLOSED_BY_SERVER",
           "FAILURE_SERVER_REFUSAL", "FAILURE_TLS_CERTIFICATE", "FAILURE_TLS_OTHER",
           "FAILURE_LOCAL_FILE", "FAILURE_STOPPED", "FAILURE_CUT_TRANSFER",
           "FAILURE_GARBLED_REPLY", "FAILURE_NOT_CONNECTED", "FAILURE_BAD_ARGUMENT",
           "FAILURE_OTHER", "FAILURE_VERIFICATION"]


def library_version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return (library().getLibraryVersion() or b"").decode()


def self_test() -> str:
    """The library's test(): "kkk" when the binding reaches the library."""
    buffer = ctypes.create_string_buffer(8)
    library().test(buffer)
    return buffer.value.decode()
