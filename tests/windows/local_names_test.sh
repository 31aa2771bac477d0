#!/usr/bin/env bash
# local_names_test.sh EMULATOR HOST_EXE DLL: the local names host under the
# emulator, against pyftpdlib (scripts/with-ftp-servers starts it): local
# names in UTF-8 (one inside code page 1252, two outside it) and one in code
# page 1252 must each download to and upload from the file of that name.
set -euo pipefail
emulator=$1 host=$2 dll=$3

source "$(dirname "${BASH_SOURCE[0]}")/served_folder.sh"

# The names as the Linux side sees them (Wine keeps file names in UTF-8), in
# the host's order.
names=("café.bin" "αβγ.bin" "日本.bin" "café 1252.bin")

mkdir -p "$work/client"
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 300)' \
  > "$root/source.bin"
for i in "${!names[@]}"; do
  printf 'upload source %d\n' "$i" > "$work/client/up ${names[$i]}"
done

status=0
(cd "$work/client" && "$emulator" "$host" "$dll" 127.0.0.1 "$port" ftpuser ftppass) \
  | tr -d '\r' || status=$?
for i in "${!names[@]}"; do
  if ! cmp -s "$root/source.bin" "$work/client/${names[$i]}"; then
    echo "the download meant for '${names[$i]}' is not there"
    status=1
  fi
  if ! cmp -s "$work/client/up ${names[$i]}" "$root/up-$i.bin"; then
    echo "'up ${names[$i]}' did not arrive as up-$i.bin"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "local folder now holds:"
  ls "$work/client"
  exit 1
fi
echo "every local name reached the file of that name"
