#!/usr/bin/env bash
# dotnet_binding_test.sh SOURCE_DIR LIBRARY_DIR: compiles FtpBridge.cs with a
# test program using Mono's C# compiler and runs it against pyftpdlib on
# 127.0.0.1, loading libftpbridge.so from LIBRARY_DIR.
set -euo pipefail
source_dir=$1 library_dir=$2
here=$source_dir/bindings/dotnet

source "$source_dir/tests/windows/pyftpdlib_server.sh"
make_work dotnet
mkdir -p "$work/root"
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 400 + b"\r\nend\n")' \
  > "$work/root/hello.bin"

mcs -nologo -warnaserror -out:"$work/FtpBridgeTest.exe" "$here/FtpBridge.cs" \
    "$here/tests/FtpBridgeTest.cs"
start_pyftpdlib "$work/root"
LD_LIBRARY_PATH=$library_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  mono "$work/FtpBridgeTest.exe" 127.0.0.1 "$port" ftpuser ftppass "$work/root" \
       "$source_dir/include/ftpbridge.h"
