#!/usr/bin/env bash
# pascal_binding_test.sh SOURCE_DIR LIBRARY: compiles the test program and the
# README's Pascal example with Free Pascal against bindings/pascal and runs
# both against pyftpdlib on 127.0.0.1 (started by scripts/with-ftp-servers).
set -euo pipefail
source_dir=$1 library=$2
here=$source_dir/bindings/pascal

if [ -z "${FTPBRIDGE_SERVER_PYFTPDLIB:-}" ]; then
  exec "$source_dir/scripts/with-ftp-servers" --only pyftpdlib bash "$0" "$@"
fi
read -r port _ _ root <<<"$FTPBRIDGE_SERVER_PYFTPDLIB"

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-pascal.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 400 + b"\r\nend\n")' \
  > "$root/hello.bin"
# The linker takes -lftpbridge from a folder of its own; the program loads
# the library by its SONAME.
mkdir "$work/lib"
cp -L "$library" "$work/lib/libftpbridge.so.0"
ln -s libftpbridge.so.0 "$work/lib/libftpbridge.so"
export LD_LIBRARY_PATH=$work/lib

compile() {
  fpc -v0 -Sew -Fu"$here" -FU"$work" -Fl"$work/lib" -o"$work/$(basename "${1%.pas}")" "$1" >"$work/fpc.log" 2>&1 \
    || { cat "$work/fpc.log"; exit 1; }
}
compile "$here/tests/ftpbridge_test.pas"
"$work/ftpbridge_test" 127.0.0.1 "$port" ftpuser ftppass "$root"

/usr/bin/python3 "$source_dir/bindings/readme_example.py" "$source_dir/README.md" pascal \
  > "$work/example.pas"
compile "$work/example.pas"
printf 'readme example\n' > "$root/readme.txt"
(cd "$work" && "$work/example" 127.0.0.1 "$port" ftpuser ftppass) | tee "$work/example.out"
grep -q '^readme.txt 15$' "$work/example.out"
cmp "$root/readme.txt" "$work/readme.txt"
echo "the README's Pascal example ran"
