# Thin wrapper over CMake. `make test` builds the release program (so that optimiser-only
# warnings fail it too), then builds under the sanitizers and runs every test;
# `make demo` builds the program and runs it on the sample board and discs.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)

.PHONY: all build test demo bench deps clean

all: build

deps:
	@bash .ci/deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVR_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTVR_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	bash examples/demo.sh $(BUILD)/src/startup/tvrcdup

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
