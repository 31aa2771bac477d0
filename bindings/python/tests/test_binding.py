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


def test_every_declaration_matches_the_header():
    sys.path.insert(0, str(HERE.parents[1]))
    import check_bindings
    exports, structs = check_bindings.read_header(HEADER)
    assert "getCFtpClient" in exports and "getFtpFileListEx" in exports
    declared, rows = check_bindings.read_python()
    wanted = dict(exports)
    wanted.update({n: s for n, s in check_bindings.EXPECTED.items() if n not in exports})
    assert check_bindings.compare("python", declared, rows, wanted, structs) == []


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


def test_the_wheel_installs_offline_into_a_venv_and_loads_its_own_library(tmp_path):
    library = Path(os.environ["FTPBRIDGE_LIBRARY"]).resolve()
    build = subprocess.run([sys.executable, str(HERE.parent / "build_wheel.py"), str(library),
                            str(tmp_path / "dist"), "--version", ftpbridge.__version__],
                           capture_output=True, text=True, timeout=120)
    assert build.returncode == 0, build.stderr
    wheel = Path(build.stdout.strip())
    assert re.fullmatch(r"ftpbridge-[0-9.]+-py3-none-linux_[a-z0-9_]+\.whl", wheel.name)
    venv = tmp_path / "v"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True, timeout=300)
    clean = {k: v for k, v in os.environ.items()
             if k not in ("FTPBRIDGE_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--quiet", "--no-index", str(wheel)],
                         capture_output=True, text=True, timeout=300, env=clean)
    assert pip.returncode == 0, pip.stderr
    code = ("import ftpbridge, importlib.resources as r; print(ftpbridge.self_test(), "
            "ftpbridge.library()._name, r.files('ftpbridge').joinpath('py.typed').is_file())")
    own = subprocess.run([str(venv / "bin" / "python"), "-c", code], capture_output=True, text=True,
                         timeout=60, env=clean, cwd=tmp_path)
    kkk, name, typed = own.stdout.split()
    assert kkk == "kkk" and typed == "True", own.stdout + own.stderr
    assert Path(name).parent.parent == next(venv.glob("lib/python3*/site-packages"))
    # FTPBRIDGE_LIBRARY still wins over the package's own copy.
    elsewhere = tmp_path / "elsewhere.so"
    shutil.copy(library, elsewhere)
    named = subprocess.run([str(venv / "bin" / "python"), "-c", code], capture_output=True,
                           text=True, timeout=60, env=dict(clean, FTPBRIDGE_LIBRARY=str(elsewhere)),
                           cwd=tmp_path)
    assert named.stdout.split()[1] == str(elsewhere), named.stdout + named.stderr


def test_the_readme_example_runs_as_written(server, tmp_path):
    readme = HERE.parents[2] / "README.md"
    example = subprocess.run([sys.executable, str(HERE.parents[1] / "readme_example.py"),
                              str(readme), "python"], capture_output=True, text=True, check=True)
    (tmp_path / "example.py").write_text(example.stdout)
    (server.root / "readme.txt").write_bytes(b"readme example\n")
    run = subprocess.run([sys.executable, str(tmp_path / "example.py"), server.host,
                          str(server.port), "ftpuser", "ftppass"], capture_output=True, text=True,
                         timeout=120, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "readme.txt 15" in run.stdout.splitlines()
    assert (tmp_path / "readme.txt").read_bytes() == b"readme example\n"
    refused = subprocess.run([sys.executable, str(tmp_path / "example.py"), server.host,
                              str(server.port), "ftpuser", "wrong"], capture_output=True,
                             text=True, timeout=120, cwd=tmp_path)
    assert refused.returncode == 1 and refused.stderr.startswith("logon refused: 530")
