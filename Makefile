# The two commands a new machine needs: `make demo` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 5
PREFIX ?= /usr/local
VERSION := $(shell grep -m1 -o 'ftpbridge VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)

.PHONY: all deps build test test-debug test-asan test-tsan test-fuzz test-windows windows fuzz bench demo install package windows-package python-wheel nuget clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

test: deps test-debug test-asan test-tsan test-fuzz test-windows
	@echo "make test: all suites passed"

test-debug:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# Each fuzz target for FUZZ_SECONDS on its seed corpus: a few seconds in
# make test, as long as asked with make fuzz FUZZ_SECONDS=600.
test-fuzz fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# The 64-bit Windows DLL, cross-built with MinGW-w64 (build/windows/src).
windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target ftpbridge

# The Windows build's tests, run under Wine: the release build, the one
# hosts get.
test-windows:
	cmake --preset windows-release >/dev/null
	cmake --build --preset windows-release -j $(JOBS)
	scripts/run-wine-tests build/windows-release

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/run-benchmarks build/release $(BENCH_ARGS)

# The release build installed under PREFIX (DESTDIR is honoured as well).
install: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	cmake --install build/release --prefix $(PREFIX)

# The Debian packages libftpbridge0, libftpbridge-dev and ftpbridge (and
# their -dbgsym debug packages) in build/package/packages/: an optimised
# build with debug information, installed under /usr, stripped by CPack.
package: deps
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_INSTALL_PREFIX=/usr -DFTPBRIDGE_BUILD_TESTS=OFF \
	  -DCMAKE_SKIP_INSTALL_RPATH=ON >/dev/null
	cmake --build build/package -j $(JOBS)
	rm -f build/package/packages/*.deb build/package/packages/*.ddeb
	cd build/package && cpack -G DEB
	scripts/finish-debug-packages build/package/packages
	scripts/check-debian-packages build/package/packages
	ls build/package/packages/*.deb build/package/packages/*.ddeb

# The Windows release build as a zip, dist/ftpbridge-VERSION-windows-x64.zip:
# the DLL, the client, import libraries for MinGW and MSVC, the headers.
windows-package: deps
	cmake --preset windows-release >/dev/null
	cmake --build --preset windows-release -j $(JOBS) --target ftpbridge ftpbridge_cli
	scripts/windows-package build/windows-release $(VERSION) dist

# The Python wheel, holding the release build's library:
# dist/ftpbridge-VERSION-py3-none-linux_<arch>.whl, and a win_amd64 wheel in
# dist/windows/ when the Windows release build (make test-windows) is there.
python-wheel: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target ftpbridge
	/usr/bin/python3 bindings/python/build_wheel.py build/release/src/libftpbridge.so.0 dist \
	  --version $(VERSION)
	if [ -f build/windows-release/src/ftpbridge.dll ]; then \
	  /usr/bin/python3 bindings/python/build_wheel.py build/windows-release/src/ftpbridge.dll \
	    dist/windows --version $(VERSION); fi

# The C# binding as a NuGet package, dist/FtpBridge.VERSION.nupkg: the
# assembly (Mono's mcs), the release build's libftpbridge.so and, when the
# Windows release build is there, ftpbridge.dll.
nuget: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target ftpbridge
	mkdir -p build/nuget
	mcs -nologo -warnaserror -target:library -out:build/nuget/FtpBridge.dll bindings/dotnet/FtpBridge.cs
	/usr/bin/python3 bindings/dotnet/build_nupkg.py build/nuget/FtpBridge.dll \
	  build/release/src/libftpbridge.so.0 dist $(VERSION) \
	  $$([ -f build/windows-release/src/ftpbridge.dll ] && echo --windows-dll build/windows-release/src/ftpbridge.dll)

demo: deps build
	scripts/demo build/debug

clean:
	rm -rf build
