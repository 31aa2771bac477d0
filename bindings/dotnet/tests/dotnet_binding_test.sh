#!/usr/bin/env bash
# dotnet_binding_test.sh SOURCE_DIR LIBRARY: builds FtpBridge.dll from
# FtpBridge.cs with Mono's C# compiler, the test program and the README's C#
# example against it, and runs both against pyftpdlib on 127.0.0.1 (started
# by scripts/with-ftp-servers). The library and FtpBridge.dll.config lie
# beside the assemblies, as the NuGet package and a host's build put them:
# Mono must find the library without LD_LIBRARY_PATH.
set -euo pipefail
source_dir=$1 library=$2
here=$source_dir/bindings/dotnet

if [ -z "${FTPBRIDGE_SERVER_PYFTPDLIB:-}" ]; then
  exec "$source_dir/scripts/with-ftp-servers" --only pyftpdlib bash "$0" "$@"
fi
read -r port _ _ root <<<"$FTPBRIDGE_SERVER_PYFTPDLIB"
unset LD_LIBRARY_PATH

work=$(mktemp -d "${TMPDIR:-/tmp}/ftpbridge-dotnet.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 400 + b"\r\nend\n")' \
  > "$root/hello.bin"
truncate -s 64M "$root/big.bin"

mcs -nologo -warnaserror -target:library -out:"$work/FtpBridge.dll" "$here/FtpBridge.cs"
cp "$here/FtpBridge.dll.config" "$work/"
cp -L "$library" "$work/libftpbridge.so.0"
mcs -nologo -warnaserror -r:"$work/FtpBridge.dll" -out:"$work/FtpBridgeTest.exe" \
    "$here/tests/FtpBridgeTest.cs"
cd "$work"
mono "$work/FtpBridgeTest.exe" 127.0.0.1 "$port" ftpuser ftppass "$root"

# Over TLS, against pyftpdlib requiring explicit TLS (its own test CA).
tls_dir=$work/tls-server
mkdir "$tls_dir"
read -r tls_port tls_lo < <(/usr/bin/python3 - <<'PY'
import random, socket
def free(p):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", p)); return True
        except OSError:
            return False
while True:
    port, lo = random.randrange(10000, 20000), random.randrange(20000, 32000, 16)
    if free(port) and all(free(p) for p in range(lo, lo + 16)):
        print(port, lo); break
PY
)
FTPBRIDGE_STOP_WITH_PARENT=1 setsid "$source_dir/scripts/ftp-server" pyftpdlib-tls "$tls_dir" \
  "$tls_port" "$tls_lo" $((tls_lo + 15)) </dev/null >"$tls_dir.log" 2>&1 &
tls_pid=$!
trap 'kill -TERM -- "-$tls_pid" 2>/dev/null || true; wait "$tls_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do
  [ -f "$tls_dir/tls/ca.pem" ] && (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break
  sleep 0.05
done
cp "$root/hello.bin" "$tls_dir/root/"
mono "$work/FtpBridgeTest.exe" 127.0.0.1 "$tls_port" ftpuser ftppass "$tls_dir/root" tls \
  "$tls_dir/tls/ca.pem"

# The README's example, as written.
/usr/bin/python3 "$source_dir/bindings/readme_example.py" "$source_dir/README.md" csharp \
  > "$work/Example.cs"
mcs -nologo -warnaserror -r:"$work/FtpBridge.dll" -out:"$work/Example.exe" "$work/Example.cs"
printf 'readme example\n' > "$root/readme.txt"
mono "$work/Example.exe" 127.0.0.1 "$port" ftpuser ftppass > "$work/example.out"
cat "$work/example.out"
grep -q '^readme.txt 15$' "$work/example.out"
cmp "$root/readme.txt" "$work/readme.txt"
echo "the README's C# example ran"

# The NuGet package: its parts, and its assembly and library run the example
# as a host that unpacked them beside its program does.
/usr/bin/python3 "$here/build_nupkg.py" "$work/FtpBridge.dll" "$library" "$work/nuget" 9.8.7 >/dev/null
mkdir "$work/host"
(cd "$work/host" && /usr/bin/python3 -m zipfile -e "$work/nuget/FtpBridge.9.8.7.nupkg" package)
for part in FtpBridge.nuspec lib/net45/FtpBridge.dll \
            runtimes/linux-x64/native/libftpbridge.so '[Content_Types].xml' _rels/.rels; do
  [ -f "$work/host/package/$part" ] || { echo "the package lacks $part"; exit 1; }
done
grep -q '<version>9.8.7</version>' "$work/host/package/FtpBridge.nuspec"
cp "$work/host/package/lib/net45/"* "$work/host/package/runtimes/linux-x64/native/libftpbridge.so" \
   "$work/Example.exe" "$work/host/"
rm "$work/readme.txt"
(cd "$work/host" && mono ./Example.exe 127.0.0.1 "$port" ftpuser ftppass >/dev/null)
cmp "$root/readme.txt" "$work/host/readme.txt"
echo "the NuGet package's parts run the example"
