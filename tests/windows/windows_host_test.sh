#!/usr/bin/env bash
# windows_host_test.sh EMULATOR HOST_EXE DLL: serves a folder with pyftpdlib
# on 127.0.0.1 and runs the Windows host program against it under the
# emulator; then checks the downloaded and the uploaded file byte for byte.
set -euo pipefail
emulator=$1 host=$2 dll=$3

source "$(dirname "${BASH_SOURCE[0]}")/pyftpdlib_server.sh"
make_work host

mkdir -p "$work/root" "$work/client"
# Binary content with CR, LF and NUL bytes: an ASCII-mode transfer would change it.
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 20 + b"\r\nend\n")' \
  > "$work/root/hello.txt"

start_pyftpdlib "$work/root"

status=0
(cd "$work/client" && "$emulator" "$host" 127.0.0.1 "$port" ftpuser ftppass "$dll") \
  | tr -d '\r' || status=$?
if [ "$status" -ne 0 ]; then
  echo "the host program failed (exit $status); server log:"
  cat "$work/server.log"
  exit 1
fi
cmp "$work/root/hello.txt" "$work/client/hello.txt"
cmp "$work/client/upload.txt" "$work/root/uploaded.txt"
echo "download and upload arrived whole"
