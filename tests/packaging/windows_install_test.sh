#!/usr/bin/env bash
# windows_install_test.sh BUILD_DIR SOURCE_DIR CC EMULATOR: the cross build's
# install holds ftpbridge.dll, its import library and the header; a C host
# compiled against them (through pkg-config) runs under the emulator.
set -euo pipefail
build=$1 source=$2 cc=$3 emulator=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-wininstall.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install"; }
prefix=$work/prefix
for f in bin/ftpbridge.dll lib/libftpbridge.dll.a lib/libftpbridge.a include/ftpbridge.h \
         lib/cmake/ftpbridge/ftpbridgeConfig.cmake lib/pkgconfig/ftpbridge.pc; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
"$cc" -o "$prefix/bin/consumer.exe" "$source/tests/packaging/consumer/consumer.c" \
      $(pkg-config --cflags --libs ftpbridge)
"$emulator" "$prefix/bin/consumer.exe" | tr -d '\r' | grep -q "a session worked" \
  || fail "the consumer did not run against the installed DLL"
echo "the install holds the DLL, its import library and the header; a host ran"
