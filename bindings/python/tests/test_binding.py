"""The binding itself: its declarations agree with the C header, and the
package installs with pip and finds the library where it says it looks."""
import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import ftpbridge
from ftpbridge import _native

HERE = Path(__file__).resolve().parent
HEADER = Path(os.environ.get("FTPBRIDGE_HEADER", HERE.parents[2] / "include" / "ftpbridge.h"))


def header_prototypes():
    """{name: (result, [parameter types])} of every FTPBRIDGE_API function,
    the types as C spells them with the parameter names left out."""
    text = HEADER.read_text()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"^[ \t]*#.*$", "", text, flags=re.M)
    found = {}
    for match in re.finditer(r"FTPBRIDGE_API\s+([^;(]*?)\s*\b(\w+)\s*\(", text):
        result, name = match.group(1), match.group(2)
        depth, at = 1, match.end()
        while depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        parameters = [p.strip() for p in _split(text[match.end():at - 1])]
        if parameters == ["void"]:
            parameters = []
        found[name] = (_spelling(result), [_without_name(p) for p in parameters])
    return found


def _split(parameters):
    parts, depth, current = [], 0, ""
    for c in parameters:
        depth += {"(": 1, ")": -1}.get(c, 0)
        if c == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += c
    return parts + ([current] if current.strip() else [])


def _spelling(c_type):
    return re.sub(r"\s*\*\s*", "*", " ".join(c_type.split()))


def _without_name(parameter):
    if "(" in parameter:
        return "function pointer"
    return _spelling(re.sub(r"\b\w+$", "", parameter.strip()))


C_TYPES = {
    "void": None, "bool": ctypes.c_bool, "FTPBRIDGE_BOOL": ctypes.c_bool, "int32_t": ctypes.c_int32,
    "int64_t": ctypes.c_int64, "ftpbridge_handle": ctypes.c_void_p,
    "const char*": ctypes.c_char_p, "char*": ctypes.c_char_p,
    "int32_t*": ctypes.POINTER(ctypes.c_int32), "int64_t*": ctypes.POINTER(ctypes.c_int64),
    "FileListEntry*": ctypes.POINTER(_native.FileListEntry), "void*": ctypes.c_void_p,
}


def test_every_declaration_matches_the_header():
    prototypes = header_prototypes()
    assert "getCFtpClient" in prototypes and "getFtpFileListN" in prototypes
    declared = dict(_native.EXPORTS)
    declared.update({n: d for n, d in _native.OPTIONAL_EXPORTS.items() if n in prototypes})
    for name, (result, arguments) in declared.items():
        assert name in prototypes, f"{name} is not in the header"
        c_result, c_parameters = prototypes[name]
        assert C_TYPES[c_result] == result, f"{name}: result {c_result}"
        assert [C_TYPES[p] for p in c_parameters] == arguments, f"{name}: {c_parameters}"
    # Every export the core binding relies on is a required one.
    assert set(_native.EXPORTS) <= set(prototypes)


def test_the_library_answers_through_the_binding():
    assert ftpbridge.self_test() == "kkk"
    assert ctypes.sizeof(_native.FileListEntry) == 136
    expected = os.environ.get("FTPBRIDGE_EXPECTED_VERSION")
    if expected:
        assert ftpbridge.__version__ == expected
        if hasattr(ftpbridge.library(), "getLibraryVersion"):
            assert ftpbridge.library_version() == expected


def _python(code, site, **env):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("FTPBRIDGE_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    clean.update(env, PYTHONPATH=str(site))
    return subprocess.run([sys.executable, "-c", code], env=clean, capture_output=True,
                          text=True, timeout=60)


LOAD = ("import ftpbridge\n"
        "try:\n"
        "    print(ftpbridge.self_test(), ftpbridge.library()._name)\n"
        "except ftpbridge.LibraryNotFound as e:\n"
        "    print('not found:', e)\n")


def test_pip_installs_the_package_and_it_finds_the_library(tmp_path):
    library = Path(os.environ["FTPBRIDGE_LIBRARY"]).resolve()
    source = tmp_path / "source"
    shutil.copytree(HERE.parent, source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    site = tmp_path / "site"
    pip = subprocess.run([sys.executable, "-m", "pip", "install", "--quiet",
                          "--no-build-isolation", "--no-index", "--target", str(site),
                          str(source)], capture_output=True, text=True, timeout=300)
    assert pip.returncode == 0, pip.stderr

    # Named by FTPBRIDGE_LIBRARY; a wrong name is reported as such.
    named = _python(LOAD, site, FTPBRIDGE_LIBRARY=str(library))
    assert named.stdout.startswith("kkk "), named.stdout + named.stderr
    wrong = _python(LOAD, site, FTPBRIDGE_LIBRARY=str(tmp_path / "missing.so"))
    assert "not found: FTPBRIDGE_LIBRARY names" in wrong.stdout

    # On the loader path.
    loader_dir = tmp_path / "loader"
    loader_dir.mkdir()
    shutil.copy(library, loader_dir / "libftpbridge.so.0")
    on_path = _python(LOAD, site, LD_LIBRARY_PATH=str(loader_dir))
    assert on_path.stdout.startswith("kkk libftpbridge.so.0"), on_path.stdout + on_path.stderr

    # Nowhere: the message says what to do (unless the system has one).
    nowhere = _python(LOAD, site)
    if not nowhere.stdout.startswith("kkk "):
        assert "Set FTPBRIDGE_LIBRARY" in nowhere.stdout, nowhere.stdout + nowhere.stderr

    # Beside the package: found first, before the loader path.
    shutil.copy(library, site / "ftpbridge" / "libftpbridge.so.0")
    beside = _python(LOAD, site, LD_LIBRARY_PATH=str(loader_dir))
    assert beside.stdout.strip() == f"kkk {site / 'ftpbridge' / 'libftpbridge.so.0'}", \
        beside.stdout + beside.stderr
