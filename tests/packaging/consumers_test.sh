#!/usr/bin/env bash
# consumers_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR C_COMPILER
#
# Installs a build (with a prefix other than the configured one, then moved
# elsewhere, and with DESTDIR) and builds tiny C hosts of what was installed:
# through find_package (shared and static library), through pkg-config
# (shared, and static from an install that has only the archive) and through
# add_subdirectory of the source tree. Each host calls test(), getCFtpClient()
# and releaseCFtpClient().
set -euo pipefail
build=$1 source=$2 version=$3 libdir=$4 cc=$5
major=${version%%.*}

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $*"; }

step "install with --prefix, then move the prefix"
cmake --install "$build" --prefix "$work/staged" >"$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install"; }
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
lib=$prefix/$libdir
for f in include/ftpbridge.h "$libdir/libftpbridge.so.$version" "$libdir/libftpbridge.a" \
         "$libdir/cmake/ftpbridge/ftpbridgeConfig.cmake" \
         "$libdir/cmake/ftpbridge/ftpbridgeConfigVersion.cmake" \
         "$libdir/pkgconfig/ftpbridge.pc" bin/ftpbridge include/ftpbridge_logon.h \
         share/man/man1/ftpbridge.1; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$lib/libftpbridge.so")" = "libftpbridge.so.$major" ] || fail "libftpbridge.so link"
[ "$(readlink "$lib/libftpbridge.so.$major")" = "libftpbridge.so.$version" ] \
  || fail "libftpbridge.so.$major link"
readelf -d "$lib/libftpbridge.so.$version" | grep -q "(SONAME).*\[libftpbridge.so.$major\]" \
  || fail "SONAME is not libftpbridge.so.$major"
grep -rqs "$work/staged" "$prefix" && fail "an installed file names the install-time prefix"
shown=$("$prefix/bin/ftpbridge" --version)
[ "$shown" = "ftpbridge $version" ] || fail "ftpbridge --version says: $shown"

configure() {  # configure DIR ARGS...: the consumer project into DIR
  local dir=$1; shift
  cmake -S "$source/tests/packaging/consumer" -B "$dir" -G Ninja \
        -DCMAKE_C_COMPILER="$cc" "$@" >"$dir.log" 2>&1
}
build_and_run() {  # build_and_run DIR: builds and runs the consumer of DIR
  cmake --build "$1" --parallel 4 >>"$1.log" 2>&1 || { cat "$1.log"; fail "building $1"; }
  "$1/consumer" || fail "running $1/consumer"
}

for kind in shared static; do
  step "find_package, $kind library"
  static=OFF; [ $kind = static ] && static=ON
  configure "$work/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" \
            -DEXPECTED_VERSION="$version" -DCONSUMER_STATIC=$static \
    || { cat "$work/cmake-$kind.log"; fail "find_package($version)"; }
  build_and_run "$work/cmake-$kind"
done
if readelf -d "$work/cmake-static/consumer" | grep -q 'NEEDED.*libftpbridge'; then
  fail "the static consumer needs the shared library"
fi
readelf -d "$work/cmake-shared/consumer" | grep -q "NEEDED.*\[libftpbridge.so.$major\]" \
  || fail "the shared consumer does not need libftpbridge.so.$major"

step "find_package refuses another major version"
if configure "$work/cmake-next" -DCMAKE_PREFIX_PATH="$prefix" \
             -DEXPECTED_VERSION="$((major + 1)).0"; then
  fail "find_package($((major + 1)).0) accepted $version"
fi

step "pkg-config, shared library"
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion ftpbridge)" = "$version" ] || fail "pkg-config --modversion"
# shellcheck disable=SC2046
"$cc" -o "$work/pc-shared" "$source/tests/packaging/consumer/consumer.c" \
      $(pkg-config --cflags --libs ftpbridge) -Wl,-rpath,"$lib"
"$work/pc-shared" || fail "pkg-config shared consumer"

step "DESTDIR install, static library alone, pkg-config --static"
DESTDIR=$work/root cmake --install "$build" --prefix /opt/ftpbridge >"$work/destdir.log" \
  || { cat "$work/destdir.log"; fail "DESTDIR install"; }
root_lib=$work/root/opt/ftpbridge/$libdir
[ -e "$root_lib/libftpbridge.a" ] || fail "DESTDIR install missed the archive"
rm -f "$root_lib"/libftpbridge.so*
export PKG_CONFIG_PATH=$root_lib/pkgconfig
# shellcheck disable=SC2046
"$cc" -o "$work/pc-static" "$source/tests/packaging/consumer/consumer.c" \
      $(pkg-config --static --cflags --libs ftpbridge)
"$work/pc-static" || fail "pkg-config static consumer"

step "add_subdirectory of the source tree"
configure "$work/subdirectory" -DFTPBRIDGE_SOURCE="$source" \
  || { cat "$work/subdirectory.log"; fail "add_subdirectory"; }
build_and_run "$work/subdirectory"

echo "every consumer built and ran"
