#!/usr/bin/env bash
# windows_host_test.sh EMULATOR HOST_EXE DLL: runs the Windows host program
# under the emulator against pyftpdlib (scripts/with-ftp-servers starts it);
# then checks the downloaded and the uploaded file byte for byte.
set -euo pipefail
emulator=$1 host=$2 dll=$3

source "$(dirname "${BASH_SOURCE[0]}")/served_folder.sh"

mkdir -p "$work/client"
# Binary content with CR, LF and NUL bytes: an ASCII-mode transfer would change it.
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 20 + b"\r\nend\n")' \
  > "$root/hello.txt"

status=0
(cd "$work/client" && "$emulator" "$host" 127.0.0.1 "$port" ftpuser ftppass "$dll") \
  | tr -d '\r' || status=$?
if [ "$status" -ne 0 ]; then
  echo "the host program failed (exit $status)"
  server_log
  exit 1
fi
cmp "$root/hello.txt" "$work/client/hello.txt"
cmp "$work/client/upload.txt" "$root/uploaded.txt"
echo "download and upload arrived whole"
