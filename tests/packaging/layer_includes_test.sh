#!/usr/bin/env bash
# layer_includes_test.sh CXX FLAGS_DIR: compiles one-line files that include
# a header of another layer with exactly the include path of the including
# layer (FLAGS_DIR/<layer>.flags, one include folder a line). A layer may
# include itself and the layers below it (library -> ftp -> socket -> port,
# ftp -> listing -> port); an upward or sideways include must not compile.
set -euo pipefail
cxx=$1 flags_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT

# layer  header                    expected
rows="
socket   port/port.h               compiles
socket   socket/BlockingSocket.h   compiles
socket   library/Frame.h           refused
socket   ftp/FTPClient.h           refused
socket   listing/ListingParser.h   refused
socket   ftpbridge.h               refused
port     socket/BlockingSocket.h   refused
port     listing/ListingParser.h   refused
listing  port/port.h               compiles
listing  socket/BlockingSocket.h   refused
listing  ftp/FTPClient.h           refused
listing  ftpbridge.h               refused
ftp      listing/ListingParser.h   compiles
ftp      socket/BlockingSocket.h   compiles
ftp      library/Frame.h           refused
ftp      ftpbridge.h               refused
library  ftp/FTPClient.h           compiles
library  ftpbridge.h               compiles
"

status=0
while read -r layer header expected; do
  [ -n "$layer" ] || continue
  args=()
  while read -r dir; do
    [ -n "$dir" ] && args+=("-I$dir")
  done <"$flags_dir/$layer.flags"
  printf '#include "%s"\n' "$header" >"$work/probe.cpp"
  if "$cxx" -std=c++20 -DFTPBRIDGE_BUILDING -fsyntax-only "${args[@]}" \
       "$work/probe.cpp" >"$work/out.txt" 2>&1; then
    got=compiles
  elif grep -qE "$header(: No such file or directory|' file not found)" "$work/out.txt"; then
    got=refused
  else
    got="failed otherwise: $(head -3 "$work/out.txt")"
  fi
  if [ "$got" = "$expected" ]; then
    echo "ok   $layer includes $header: $got"
  else
    echo "FAIL $layer includes $header: expected $expected, $got"
    status=1
  fi
done <<<"$rows"
exit $status
