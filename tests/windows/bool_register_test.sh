#!/usr/bin/env bash
# bool_register_test.sh EMULATOR HOST_EXE: the four-byte answer host
# (tests/library/bool_register_host.c, linked with the DLL's import library)
# under the emulator, against pyftpdlib (scripts/with-ftp-servers starts it).
set -euo pipefail
emulator=$1 host=$2

source "$(dirname "${BASH_SOURCE[0]}")/served_folder.sh"

status=0
(cd "$work" && "$emulator" "$host" 127.0.0.1 "$port" ftpuser ftppass) | tr -d '\r' || status=$?
if [ "$status" -ne 0 ]; then
  echo "the host read an answer that is not a whole 0 or 1 (exit $status)"
  server_log
  exit 1
fi
