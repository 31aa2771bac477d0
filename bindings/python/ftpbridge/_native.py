"""The library's exports, declared for ctypes.

Every declaration follows include/ftpbridge.h (bindings/check_bindings.py
checks that they do): the handle is a pointer (c_void_p, never a 32-bit int);
"bool" results are read as one byte (the library fills the whole register
with 0 or 1, so one byte reads the same answer); counts of getBytes64 and the
full listing's sizes and times are 64-bit.

A new export is one line in EXPORTS (or in OPTIONAL_EXPORTS while older
libraries lack it).
"""
import ctypes
import os
import sys
import threading
from typing import Any, Dict, List, Optional, Tuple

HANDLE = ctypes.c_void_p
TEXT = ctypes.c_char_p
BOOL = ctypes.c_bool
I32 = ctypes.c_int32
I64 = ctypes.c_int64
BUFFER = ctypes.POINTER(ctypes.c_char)  # char* the library writes into
P_I32 = ctypes.POINTER(I32)
P_I64 = ctypes.POINTER(I64)
TRACE_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, I32, ctypes.c_char_p)


class FileListEntry(ctypes.Structure):
    """One row of getFtpFileList: 136 bytes, no padding."""
    _fields_ = [("Name", ctypes.c_char * 128),
                ("Size", I32),
                ("LinkCount", I32)]


class FileListEntryEx(ctypes.Structure):
    """One row of a full listing (getFtpFileListEx, getFileInfo): 1064 bytes."""
    _fields_ = [("Name", ctypes.c_char * 1024),
                ("Size", I64),
                ("Modified", I64),
                ("Type", I32),
                ("Flags", I32),
                ("Permissions", ctypes.c_char * 16)]


assert ctypes.sizeof(FileListEntry) == 136
assert ctypes.sizeof(FileListEntryEx) == 1064

ROWS = ctypes.POINTER(FileListEntry)
ROWS_EX = ctypes.POINTER(FileListEntryEx)

Declaration = Tuple[Any, List[Any]]

# name: (result, argument types)
EXPORTS: Dict[str, Declaration] = {
    "getCFtpClient": (HANDLE, []),
    "releaseCFtpClient": (None, [HANDLE]),
    "login": (BOOL, [HANDLE, TEXT, I32, TEXT, TEXT]),
    "loginEx": (BOOL, [HANDLE, TEXT, I32, TEXT, TEXT, TEXT, TEXT, I32, TEXT, TEXT, I32]),
    "IsConnected": (BOOL, [HANDLE]),
    "Logout": (BOOL, [HANDLE]),
    "Noop": (BOOL, [HANDLE]),
    "Abort": (BOOL, [HANDLE]),
    "ChangeWorkingDirectory": (BOOL, [HANDLE, TEXT]),
    "ChangeToParentDirectory": (BOOL, [HANDLE]),
    "MakeDirectory": (BOOL, [HANDLE, TEXT]),
    "RemoveDir": (BOOL, [HANDLE, TEXT]),
    "Delete": (BOOL, [HANDLE, TEXT]),
    "Rename": (BOOL, [HANDLE, TEXT, TEXT]),
    "DownloadFile": (BOOL, [HANDLE, TEXT, TEXT, P_I32]),
    "UploadFile": (BOOL, [HANDLE, TEXT, TEXT, P_I32]),
    "getBytes": (I32, [HANDLE, P_I32, P_I32, I32]),
    "getBytes64": (I32, [HANDLE, P_I64, P_I64, I32]),
    "stopChannel": (I32, [HANDLE, I32]),
    "SetBufferSize": (BOOL, [HANDLE, I32]),
    "getFtpFileList": (I32, [HANDLE, TEXT, ROWS]),
    "getFtpFileListN": (I32, [HANDLE, TEXT, ROWS, I32]),
    "test": (I32, [BUFFER]),
    "SetTlsMode": (BOOL, [HANDLE, I32]),
    "SetTlsCaFile": (BOOL, [HANDLE, TEXT]),
    "SetTlsPin": (BOOL, [HANDLE, TEXT]),
    "SetTlsVerify": (BOOL, [HANDLE, I32]),
    "getFtpFileListEx": (I32, [HANDLE, TEXT, ROWS_EX, I32]),
    "getFileInfo": (BOOL, [HANDLE, TEXT, ROWS_EX]),
    "getLastReply": (I32, [HANDLE, BUFFER, I32]),
    "getLastError": (I32, [HANDLE, BUFFER, I32]),
    "SetTraceCallback": (BOOL, [HANDLE, TRACE_CALLBACK, ctypes.c_void_p]),
    "SetTimeout": (BOOL, [HANDLE, I32]),
    "getLibraryVersion": (TEXT, []),
    "getHomeDirectory": (I32, [HANDLE, BUFFER, I32]),
    "SetResume": (BOOL, [HANDLE, I32]),
    "ftpbridge_login": (BOOL, [HANDLE, TEXT, I32, TEXT, TEXT]),
}

# Exports of later versions, declared when the loaded library has them.
OPTIONAL_EXPORTS: Dict[str, Declaration] = {
    "getLastErrorKind": (I32, [HANDLE]),
    "getLastReplyCode": (I32, [HANDLE]),
    "SetMaxConnections": (BOOL, [HANDLE, I32]),
    "waitChannel": (I32, [HANDLE, I32, I32]),
    "waitAnyChannel": (I32, [HANDLE, I32]),
    "getFileHash": (I32, [HANDLE, TEXT, TEXT, BUFFER, I32]),
    "SetVerify": (BOOL, [HANDLE, I32]),
    "SetFileTime": (BOOL, [HANDLE, TEXT, I64]),
    "ftpbridge_SetFileTime": (BOOL, [HANDLE, TEXT, I64]),
}


class LibraryNotFound(OSError):
    """libftpbridge could not be loaded from any of the places looked at."""


def _names() -> List[str]:
    if sys.platform == "win32":
        return ["ftpbridge.dll"]
    if sys.platform == "darwin":
        return ["libftpbridge.0.dylib", "libftpbridge.dylib"]
    return ["libftpbridge.so.0", "libftpbridge.so"]


def _candidates() -> List[Tuple[str, str]]:
    """(place, path) pairs in the order they are tried: the package's own
    copy first, then the loader's path."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = [("beside the package", os.path.join(here, n)) for n in _names()]
    found = [c for c in found if os.path.exists(c[1])]
    found += [("on the loader path", n) for n in _names()]
    return found


def _load() -> ctypes.CDLL:
    explicit = os.environ.get("FTPBRIDGE_LIBRARY")
    if explicit:
        try:
            return ctypes.CDLL(explicit)
        except OSError as e:
            raise LibraryNotFound(
                f"FTPBRIDGE_LIBRARY names {explicit!r}, which cannot be loaded: {e}") from e
    tried = []
    for place, path in _candidates():
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append(f"{path} ({place}): {e}")
    raise LibraryNotFound(
        "libftpbridge was not found. Set FTPBRIDGE_LIBRARY to the library's path "
        "(e.g. build/debug/src/libftpbridge.so), copy the library beside this package ("
        + os.path.dirname(os.path.abspath(__file__)) + "), or install it where the "
        "loader finds it (cmake --install, then ldconfig; ftpbridge.dll on PATH). "
        "Tried: " + "; ".join(tried))


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    for name, (result, arguments) in EXPORTS.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    for name, (result, arguments) in OPTIONAL_EXPORTS.items():
        if hasattr(lib, name):
            function = getattr(lib, name)
            function.restype = result
            function.argtypes = arguments
    return lib


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library with every export declared (loaded on first use)."""
    global _library
    with _lock:
        if _library is None:
            _library = _declare(_load())
        return _library


def has(name: str) -> bool:
    """Whether the loaded library has the export name (a later one, say)."""
    return hasattr(library(), name)
