# Thin wrapper over CMake's presets (CMakePresets.json).
#   make build    the release program, build/release/src/startup/tvrcdup
#   make test     the CI build (Release at -O3, warnings as errors) compiled, then the
#                 developers' build (sanitizers) built and every test run
#   make ci       both builds, and the tests run in each
#   make demo     the program run on the sample board and discs
#   make bench    the benchmark, in build/bench
#   make install  the release program and its manual page under PREFIX (default
#                 /usr/local), below DESTDIR when it is set
# TVR_SKIP_DEPS=1 skips the check of tools and libraries (.ci/deps).
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc)

.PHONY: all build test ci demo bench install deps clean

all: build

build:
	@bash .ci/deps demo
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test:
	@bash .ci/deps test
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

ci: test
	ctest --preset ci -j $(JOBS)

demo: build
	bash examples/demo.sh build/release/src/startup/tvrcdup

bench:
	@bash .ci/deps bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh build/bench

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

deps:
	@bash .ci/deps test

clean:
	rm -rf build
