"""ftpbridge: Python binding of libftpbridge, an FTP client library.

    with ftpbridge.Session("127.0.0.1", 21, "user", "password") as ftp:
        names = [e.name for e in ftp.listdir("/")]
        ftp.download("remote.bin", "local.bin").wait()
"""
from ._native import FileListEntry, LibraryNotFound, library
from ._session import (DOWNLOAD_RUNNING, FAILED, SUCCEEDED, UPLOAD_RUNNING, Entry,
                       FtpError, Progress, Session, Transfer)

__version__ = "0.2.0"
__all__ = ["Session", "Transfer", "Entry", "Progress", "FtpError", "LibraryNotFound",
           "FileListEntry", "library", "library_version", "self_test",
           "DOWNLOAD_RUNNING", "UPLOAD_RUNNING", "SUCCEEDED", "FAILED"]


def library_version():
    """The loaded library's version text ("" when it is too old to say)."""
    lib = library()
    if not hasattr(lib, "getLibraryVersion"):
        return ""
    return (lib.getLibraryVersion() or b"").decode()


def self_test():
    """The library's test(): "kkk" when the binding reaches the library."""
    import ctypes
    buffer = ctypes.create_string_buffer(8)
    library().test(buffer)
    return buffer.value.decode()
