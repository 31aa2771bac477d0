#!/usr/bin/python3
"""Builds the ftpbridge wheel, holding the package and the built library.

    build_wheel.py LIBRARY OUTDIR [--platform TAG] [--version VERSION]

LIBRARY is libftpbridge.so.0 (or ftpbridge.dll; the tag then defaults to
win_amd64). The wheel, ftpbridge-VERSION-py3-none-TAG.whl, is written to
OUTDIR. A wheel is a zip of the package and a .dist-info folder (METADATA,
WHEEL, RECORD); this script writes one directly, so building it needs neither
network nor pip, setuptools or wheel.
"""
import argparse
import base64
import hashlib
import os
import re
import sysconfig
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE = HERE / "ftpbridge"


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _default_platform(library):
    if library.name.endswith(".dll"):
        return "win_amd64"
    return re.sub(r"[-.]", "_", sysconfig.get_platform())


def _version():
    text = (PACKAGE / "__init__.py").read_text()
    return re.search(r'^__version__ = "([^"]+)"', text, re.M).group(1)


def build(library, outdir, platform=None, version=None):
    library = Path(library)
    version = version or _version()
    platform = platform or _default_platform(library)
    native = "ftpbridge.dll" if library.name.endswith(".dll") else "libftpbridge.so.0"
    files = []
    for path in sorted(PACKAGE.iterdir()):
        if path.suffix == ".py" or path.name == "py.typed":
            files.append((f"ftpbridge/{path.name}", path.read_bytes(), 0o644))
    files.append((f"ftpbridge/{native}", library.read_bytes(), 0o755))

    info = f"ftpbridge-{version}.dist-info"
    readme = (HERE / "README.md").read_text()
    metadata = (f"Metadata-Version: 2.1\nName: ftpbridge\nVersion: {version}\n"
                "Summary: Python binding of libftpbridge, an FTP client library\n"
                "License: MIT\nRequires-Python: >=3.8\n"
                "Description-Content-Type: text/markdown\n\n" + readme)
    wheel = ("Wheel-Version: 1.0\nGenerator: ftpbridge build_wheel.py\n"
             f"Root-Is-Purelib: false\nTag: py3-none-{platform}\n")
    files += [(f"{info}/METADATA", metadata.encode(), 0o644),
              (f"{info}/WHEEL", wheel.encode(), 0o644),
              (f"{info}/top_level.txt", b"ftpbridge\n", 0o644)]
    licence = HERE.parents[1] / "LICENSE"
    if licence.exists():
        files.append((f"{info}/LICENSE", licence.read_bytes(), 0o644))
    record = "\n".join(_record_line(n, d) for n, d, _ in files) + f"\n{info}/RECORD,,\n"
    files.append((f"{info}/RECORD", record.encode(), 0o644))

    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    target = outdir / f"ftpbridge-{version}-py3-none-{platform}.whl"
    partial = target.with_suffix(".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in files:
            entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    os.replace(partial, target)
    return target


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library")
    parser.add_argument("outdir")
    parser.add_argument("--platform")
    parser.add_argument("--version")
    arguments = parser.parse_args()
    print(build(arguments.library, arguments.outdir, arguments.platform, arguments.version))


if __name__ == "__main__":
    main()
