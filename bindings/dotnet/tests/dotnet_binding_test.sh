#!/usr/bin/env bash
# dotnet_binding_test.sh SOURCE_DIR LIBRARY_DIR: compiles FtpBridge.cs with a
# test program using Mono's C# compiler and runs it against pyftpdlib on
# 127.0.0.1 (started by scripts/with-ftp-servers), loading libftpbridge.so
# from LIBRARY_DIR.
set -euo pipefail
source_dir=$1 library_dir=$2
here=$source_dir/bindings/dotnet

if [ -z "${FTPBRIDGE_SERVER_PYFTPDLIB:-}" ]; then
  exec "$source_dir/scripts/with-ftp-servers" --only pyftpdlib bash "$0" "$@"
fi
read -r port _ _ root <<<"$FTPBRIDGE_SERVER_PYFTPDLIB"

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-dotnet.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 400 + b"\r\nend\n")' \
  > "$root/hello.bin"

mcs -nologo -warnaserror -out:"$work/FtpBridgeTest.exe" "$here/FtpBridge.cs" \
    "$here/tests/FtpBridgeTest.cs"
cd "$work"
LD_LIBRARY_PATH=$library_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  mono "$work/FtpBridgeTest.exe" 127.0.0.1 "$port" ftpuser ftppass "$root" \
       "$source_dir/include/ftpbridge.h"
