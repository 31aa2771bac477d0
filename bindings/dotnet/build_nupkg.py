#!/usr/bin/python3
"""Builds the FtpBridge NuGet package from its parts, without network.

    build_nupkg.py ASSEMBLY LINUX_LIBRARY OUTDIR VERSION [--windows-dll DLL]

ASSEMBLY is FtpBridge.dll (made by mcs from FtpBridge.cs). Mono finds the
package's libftpbridge.so beside the assembly by its own probing, so no
DllMap goes in. The package, FtpBridge.VERSION.nupkg, is an OPC zip: the
nuspec, lib/net45/, runtimes/linux-x64/native/libftpbridge.so and, given
one, runtimes/win-x64/native/ftpbridge.dll.
"""
import argparse
import os
import zipfile
from pathlib import Path


NUSPEC = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>FtpBridge</id>
    <version>{version}</version>
    <authors>ftpbridge developers</authors>
    <description>C# binding of libftpbridge, an FTP client library with a flat C interface: every export, FtpSession with async transfers, full listings and FtpException.</description>
    <license type="expression">MIT</license>
    <tags>ftp ftps tls client</tags>
  </metadata>
</package>
"""

CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="nuspec" ContentType="application/octet"/>
  <Default Extension="dll" ContentType="application/octet"/>
  <Default Extension="config" ContentType="application/octet"/>
  <Default Extension="so" ContentType="application/octet"/>
</Types>
"""

RELS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/FtpBridge.nuspec" Id="R0"/>
</Relationships>
"""


def build(assembly, linux_library, outdir, version, windows_dll=None):
    parts = [("[Content_Types].xml", CONTENT_TYPES.encode()),
             ("_rels/.rels", RELS.encode()),
             ("FtpBridge.nuspec", NUSPEC.format(version=version).encode()),
             ("lib/net45/FtpBridge.dll", Path(assembly).read_bytes()),
             ("runtimes/linux-x64/native/libftpbridge.so", Path(linux_library).read_bytes())]
    if windows_dll:
        parts.append(("runtimes/win-x64/native/ftpbridge.dll", Path(windows_dll).read_bytes()))
    outdir = Path(outdir)
    outdir.mkdir(parents=True, exist_ok=True)
    target = outdir / f"FtpBridge.{version}.nupkg"
    partial = target.with_suffix(".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in parts:
            entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    os.replace(partial, target)
    return target


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("assembly")
    parser.add_argument("linux_library")
    parser.add_argument("outdir")
    parser.add_argument("version")
    parser.add_argument("--windows-dll")
    a = parser.parse_args()
    print(build(a.assembly, a.linux_library, a.outdir, a.version, a.windows_dll))


if __name__ == "__main__":
    main()
