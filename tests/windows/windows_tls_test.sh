#!/usr/bin/env bash
# windows_tls_test.sh EMULATOR FTPBRIDGE_EXE SOURCE_DIR: the command-line
# client of the Windows build (its DLL speaks TLS through Schannel) under the
# emulator against pyftpdlib requiring explicit TLS, with a test CA made by
# scripts/ftp-server: listing, upload and download byte for byte with the CA
# file or the pin; no trust or a wrong pin refuses the logon.
set -euo pipefail
emulator=$1 exe=$(realpath "$2") source=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-wine-tls.XXXXXX")
server_pid=
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(free_port) pasv=$(( 33000 + RANDOM % 2000 ))
"$source/scripts/ftp-server" pyftpdlib-tls "$work/server" "$port" "$pasv" "$((pasv + 15))" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/server/tls/ca.pem" ] && /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

mkdir -p "$work/client"
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4000 + b"\r\n\n")' \
  > "$work/server/root/data.bin"
cp "$work/server/root/data.bin" "$work/client/up.bin"
ca=$work/server/tls/ca.pem
pin=$(openssl x509 -in "$work/server/tls/server.crt" -pubkey -noout |
      openssl pkey -pubin -outform der | openssl dgst -sha256 -r | cut -c1-64)
url=ftpes://ftpuser:ftppass@127.0.0.1:$port

run() {
  local name=$1 expected=$2 status=0
  shift 2
  (cd "$work/client" && "$emulator" "$exe" "$@") >"$work/$name.out" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "$name: exit $status, expected $expected; output:"
    tr -d '\r' <"$work/$name.out"
    echo "server log:"
    cat "$work/server.log"
    exit 1
  fi
}

run ls 0 ls --cacert "$ca" "$url/"
grep -q 'data.bin' "$work/ls.out" || { echo "ls lacks data.bin:"; cat "$work/ls.out"; exit 1; }
run get 0 get -q --cacert "$ca" "$url/data.bin" data.bin
cmp "$work/server/root/data.bin" "$work/client/data.bin"
run put 0 put -q --pin "$pin" up.bin "$url/up.bin"
cmp "$work/client/up.bin" "$work/server/root/up.bin"
run untrusted 3 ls "$url/"
run wrong_pin 3 ls --pin "$(printf '%064d' 0)" "$url/"
echo "listing, download and upload over TLS; untrusted and wrong-pin logons refused"
