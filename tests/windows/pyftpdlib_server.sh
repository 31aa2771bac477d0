# Sourced by the Windows workflow tests: a scratch folder, and pyftpdlib
# serving a folder on 127.0.0.1 to ftpuser/ftppass.
#
#   make_work NAME       sets $work to a fresh folder; on exit the server is
#                        stopped and the folder removed
#   start_pyftpdlib DIR  serves DIR (it must exist); sets $port, the server's
#                        output goes to $work/server.log

server_pid=
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-$1.XXXXXX")
  trap finish EXIT
}

start_pyftpdlib() {
  /usr/bin/python3 - "$1" "$work/port" <<'PY' >"$work/server.log" 2>&1 &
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
}
