#!/usr/bin/env bash
# windows_host_test.sh EMULATOR HOST_EXE DLL: serves a folder with pyftpdlib
# on 127.0.0.1 and runs the Windows host program against it under the
# emulator; then checks the downloaded and the uploaded file byte for byte.
set -euo pipefail
emulator=$1 host=$2 dll=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-host.XXXXXX")
server_pid=
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

mkdir -p "$work/root" "$work/client"
# Binary content with CR, LF and NUL bytes: an ASCII-mode transfer would change it.
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 20 + b"\r\nend\n")' \
  > "$work/root/hello.txt"

/usr/bin/python3 - "$work/root" "$work/port" <<'PY' >"$work/server.log" 2>&1 &
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user("ftpuser", "ftppass", sys.argv[1], perm="elradfmwMT")
FTPHandler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever(timeout=0.5)
PY
server_pid=$!

for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/port" ]; then
  echo "pyftpdlib did not start:"
  cat "$work/server.log"
  exit 1
fi
port=$(cat "$work/port")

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
