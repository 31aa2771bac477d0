# The two commands a new machine needs: `make demo` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 5

.PHONY: all deps build test test-debug test-asan test-tsan test-fuzz test-windows windows fuzz bench demo clean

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

# Each fuzz target for a few seconds on its seed corpus.
test-fuzz:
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

# make fuzz FUZZ_SECONDS=600: as long as asked.
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/run-benchmarks build/release

demo: deps build
	scripts/demo build/debug

clean:
	rm -rf build
