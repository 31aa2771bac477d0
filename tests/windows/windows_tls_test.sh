#!/usr/bin/env bash
# windows_tls_test.sh EMULATOR FTPBRIDGE_EXE SOURCE_DIR: the command-line
# client of the Windows build (its DLL speaks TLS through Schannel) under the
# emulator against pyftpdlib requiring explicit TLS, with a test CA made by
# scripts/ftp-server: listing, upload and download byte for byte with the CA
# file or the pin, both continued from a partial file, rename and delete; no trust, a wrong pin, a certificate for another name and
# an expired one refuse the logon.
set -euo pipefail
emulator=$1 exe=$(realpath "$2") source=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-wine-tls.XXXXXX")
server_pids=()
finish() {
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT

# free_port FIRST LAST: a port of FIRST..LAST that is free now. Both ranges
# used here lie below the ephemeral ports, which programs running beside
# this one take for their own listeners.
free_port() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import random, socket, sys
first, last = int(sys.argv[1]), int(sys.argv[2])
while True:
    port = random.randint(first, last)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
PY
}
# start_server DIR CERTIFICATE: pyftpdlib requiring TLS, showing the good,
# wrongname or expired certificate; sets $port.
start_server() {
  port=$(free_port 10000 19999)
  local pasv=$(free_port 20000 31984)
  FTPBRIDGE_TLS_CERT=$2 "$source/scripts/ftp-server" pyftpdlib-tls "$1" "$port" "$pasv" \
    "$((pasv + 15))" >"$1.log" 2>&1 &
  server_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$1/tls/ca.pem" ] && /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && return
    sleep 0.1
  done
  echo "pyftpdlib ($2) did not start:"; cat "$1.log"; exit 1
}
start_server "$work/server" good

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
    cat "$work/server.log" 2>/dev/null || true
    exit 1
  fi
}

run ls 0 ls --cacert "$ca" "$url/"
grep -q 'data.bin' "$work/ls.out" || { echo "ls lacks data.bin:"; cat "$work/ls.out"; exit 1; }
run get 0 get -q --cacert "$ca" "$url/data.bin" data.bin
cmp "$work/server/root/data.bin" "$work/client/data.bin"
run put 0 put -q --pin "$pin" up.bin "$url/up.bin"
cmp "$work/client/up.bin" "$work/server/root/up.bin"
# Continued transfers both ways. A true start (the source's first third)
# is continued to the whole file; an unrelated one (zeros) is refused and
# left exactly as it was.
third=$(( $(stat -c %s "$work/server/root/data.bin") / 3 ))
head -c "$third" "$work/server/root/data.bin" > "$work/client/part.bin"
run resume_get 0 get -q -c --cacert "$ca" "$url/data.bin" part.bin
cmp "$work/server/root/data.bin" "$work/client/part.bin"
head -c "$third" /dev/zero > "$work/client/zeros.bin"
run resume_get_unrelated 1 get -q -c --cacert "$ca" "$url/data.bin" zeros.bin
cmp <(head -c "$third" /dev/zero) "$work/client/zeros.bin"
head -c "$third" "$work/client/up.bin" > "$work/server/root/up.bin"
run resume_put 0 put -q -c --cacert "$ca" up.bin "$url/up.bin"
cmp "$work/client/up.bin" "$work/server/root/up.bin"
head -c "$third" /dev/zero > "$work/server/root/up.bin"
run resume_put_unrelated 1 put -q -c --cacert "$ca" up.bin "$url/up.bin"
cmp <(head -c "$third" /dev/zero) "$work/server/root/up.bin"
run mv 0 mv --cacert "$ca" "$url/up.bin" moved.bin
[ -f "$work/server/root/moved.bin" ] && [ ! -e "$work/server/root/up.bin" ]
run rm 0 rm --cacert "$ca" "$url/moved.bin"
[ ! -e "$work/server/root/moved.bin" ]
run untrusted 7 ls "$url/"
run wrong_pin 7 ls --pin "$(printf '%064d' 0)" "$url/"
for certificate in wrongname expired; do
  start_server "$work/$certificate" "$certificate"
  run "$certificate" 7 ls --cacert "$work/$certificate/tls/ca.pem" \
    "ftpes://ftpuser:ftppass@127.0.0.1:$port/"
done
echo "listing, download and upload over TLS; untrusted, wrong-pin, wrong-name and expired refused"
