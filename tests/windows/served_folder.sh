# Sourced by the Windows workflow tests, which scripts/with-ftp-servers runs
# with pyftpdlib serving (ftpuser/ftppass) on 127.0.0.1:
#
#   $port, $root   the server's control port and the folder it serves
#   $work          a fresh scratch folder, removed on exit
#   server_log     prints the server's output
read -r port _ _ root <<<"${FTPBRIDGE_SERVER_PYFTPDLIB:?run under scripts/with-ftp-servers}"
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT

server_log() {
  echo "server log:"
  cat "$(dirname "$root")/server.log"
}
