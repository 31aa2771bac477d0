#!/usr/bin/env bash
# unload_test.sh EMULATOR HOST_EXE DLL: the unload host under the emulator,
# against pyftpdlib (scripts/with-ftp-servers starts it): it unloads the DLL
# while a download and an upload run; both files must arrive whole all the
# same.
set -euo pipefail
emulator=$1 host=$2 dll=$3

source "$(dirname "${BASH_SOURCE[0]}")/served_folder.sh"

mkdir -p "$work/client"
# Large enough to be running still when the host unloads the DLL.
head -c $((64 << 20)) /dev/urandom > "$root/down.bin"
head -c $((64 << 20)) /dev/urandom > "$work/client/up.bin"

status=0
(cd "$work/client" && "$emulator" "$host" "$dll" 127.0.0.1 "$port" ftpuser ftppass) \
  | tr -d '\r' || status=$?
if [ "$status" -ne 0 ]; then
  echo "the unload host failed (exit $status)"
  server_log
  exit 1
fi
cmp "$root/down.bin" "$work/client/down.bin"
cmp "$work/client/up.bin" "$root/up.bin"
echo "both transfers arrived whole after the DLL was unloaded"
