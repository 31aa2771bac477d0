"""The library's exports, declared for ctypes.

Every declaration follows include/ftpbridge.h: the handle is a pointer
(c_void_p, never a 32-bit int), "bool" results are one byte (c_bool: reading
them as a four-byte int picks up whatever the upper bytes of the register
hold), byte counts of getBytes64 are 64-bit.
"""
import ctypes
import os
import sys
import threading

HANDLE = ctypes.c_void_p
TEXT = ctypes.c_char_p
BOOL = ctypes.c_bool
I32 = ctypes.c_int32
I64 = ctypes.c_int64


class FileListEntry(ctypes.Structure):
    """One row of a listing table: 136 bytes, no padding."""
    _fields_ = [("Name", ctypes.c_char * 128),
                ("Size", ctypes.c_int32),
                ("LinkCount", ctypes.c_int32)]


assert ctypes.sizeof(FileListEntry) == 136

ROWS = ctypes.POINTER(FileListEntry)
P_I32 = ctypes.POINTER(I32)
P_I64 = ctypes.POINTER(I64)
BUFFER = ctypes.c_char_p  # char* the library writes into

# name: (result, argument types)
EXPORTS = {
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
    "ftpbridge_login": (BOOL, [HANDLE, TEXT, I32, TEXT, TEXT]),
}

# Exports of later versions, declared when the loaded library has them.
OPTIONAL_EXPORTS = {
    "getLastError": (I32, [HANDLE, BUFFER, I32]),
    "getLastReply": (I32, [HANDLE, BUFFER, I32]),
    "getHomeDirectory": (I32, [HANDLE, BUFFER, I32]),
    "getLibraryVersion": (TEXT, []),
    "SetTimeout": (BOOL, [HANDLE, I32]),
    "SetResume": (BOOL, [HANDLE, I32]),
}


class LibraryNotFound(OSError):
    """libftpbridge could not be loaded from any of the places looked at."""


def _candidates():
    """(place, path) pairs in the order they are tried."""
    if sys.platform == "win32":
        names = ["ftpbridge.dll"]
    elif sys.platform == "darwin":
        names = ["libftpbridge.0.dylib", "libftpbridge.dylib"]
    else:
        names = ["libftpbridge.so.0", "libftpbridge.so"]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [("beside the package", os.path.join(here, n)) for n in names]
    found = [c for c in found if os.path.exists(c[1])]
    found += [("on the loader path", n) for n in names]
    return found


def _load():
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


def _declare(lib):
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
_library = None


def library():
    """The loaded library with every export declared (loaded on first use)."""
    global _library
    with _lock:
        if _library is None:
            _library = _declare(_load())
        return _library


def has(name):
    """Whether the loaded library has the export name (a later one, say)."""
    return hasattr(library(), name)
