#!/usr/bin/env bash
# windows_cli_test.sh EMULATOR FTPBRIDGE_EXE OBJDUMP: the command-line client
# needs no DLL but the system's own and ftpbridge.dll; served a folder by
# pyftpdlib on 127.0.0.1, it runs under the emulator: its help, a listing, and
# a download checked byte for byte.
set -euo pipefail
emulator=$1 exe=$(realpath "$2") objdump=$3

imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
[ -n "$imports" ] || { echo "no imports found in $exe"; exit 1; }
while read -r name; do
  case ${name,,} in
    ftpbridge.dll|kernel32.dll|ws2_32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll|advapi32.dll|user32.dll|ntdll.dll|bcrypt.dll|shell32.dll|ole32.dll) ;;
    *) echo "$exe imports a DLL outside the system's own: $name"; exit 1 ;;
  esac
done <<<"$imports"
grep -qix 'ftpbridge.dll' <<<"$imports" || { echo "$exe does not import ftpbridge.dll"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/served_folder.sh"

mkdir -p "$root/sub" "$work/client"
# CR, LF and NUL bytes: a text-mode local file would change them.
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4 + b"\r\n\n")' \
  > "$root/data.bin"
url=ftp://ftpuser:ftppass@127.0.0.1:$port

# run NAME EXPECTED_STATUS ARGS...: the client's output (CR removed) goes to
# $work/NAME.out; a different exit status fails the test.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  (cd "$work/client" && "$emulator" "$exe" "$@") >"$work/$name.raw" 2>&1 || status=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
  if [ "$status" -ne "$expected" ]; then
    echo "$name: exit $status, expected $expected; output:"
    cat "$work/$name.out"
    server_log
    exit 1
  fi
}

run help 0 --help
grep -q '^Usage: ftpbridge' "$work/help.out" || { echo "help lacks its usage line:"; cat "$work/help.out"; exit 1; }

run ls 0 ls "$url/"
listing=$(tr -s ' ' <"$work/ls.out")
expected=$(printf 'data.bin %s\nsub <DIR>' "$(stat -c %s "$root/data.bin")")
if [ "$listing" != "$expected" ]; then
  echo "ls printed:"; cat "$work/ls.out"; echo "expected (spaces squeezed):"; echo "$expected"
  exit 1
fi

run get 0 get "$url/data.bin" data.bin
cmp "$root/data.bin" "$work/client/data.bin"
run get_no_folder 6 get "$url/data.bin" missing/data.bin
echo "help, ls and get work"
