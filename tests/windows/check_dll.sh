#!/usr/bin/env bash
# check_dll.sh OBJDUMP DLL HEADER: the DLL imports no DLL outside the system's
# own, and its export table names exactly the functions of the header.
set -euo pipefail
objdump=$1 dll=$2 header=$3

dump=$("$objdump" -p "$dll")
status=0

# System DLLs only: no libstdc++, libgcc or winpthread DLL may be needed.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr -d '\r')
[ -n "$imports" ] || { echo "no imports found in $dll"; exit 1; }
while read -r name; do
  case ${name,,} in
    kernel32.dll|ws2_32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*.dll|advapi32.dll|user32.dll|ntdll.dll|bcrypt.dll|shell32.dll|ole32.dll|secur32.dll|crypt32.dll) ;;
    *) echo "imports a DLL outside the system's own: $name"; status=1 ;;
  esac
done <<<"$imports"

# The export name table: lines "[   n] name" after "[Ordinal/Name Pointer] Table".
exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next}
                on && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ {print $NF; next}
                on && NF == 0 {on=0}' <<<"$dump" | sort)
declared=$(grep -v '^[[:space:]]*#' "$header" | grep -oP 'FTPBRIDGE_API\s[^(]*?\b\K\w+(?=\()' | sort)
if [ "$exported" != "$declared" ]; then
  echo "exports differ from the header (< header, > DLL):"
  diff <(echo "$declared") <(echo "$exported") || true
  status=1
fi

echo "imports: $(tr '\n' ' ' <<<"$imports")"
echo "exports: $(wc -l <<<"$exported")"
exit $status
