# The two ways in: `make run` and `make test`. Both install what is missing.
# `make fuzz` builds the fuzz targets with clang and libFuzzer in out-fuzz and
# runs each for FUZZ_SECONDS (or FUZZ_RUNS executions).
BUILD_DIR := out
JOBS ?= $(shell nproc)

FUZZ_DIR := out-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test fuzz deps configure native web clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD_DIR).configure.log || { cat $(BUILD_DIR).configure.log; exit 1; }

web: deps
	@if [ -f web/package.json ]; then cd web && npm run --silent build; fi

native: configure web
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: native
	@scripts/run

test: native
	@scripts/test

# Release: clang 14 fails to write debug information for the coroutine
# frames ("Cannot represent a difference across sections").
fuzz:
	@scripts/install-deps --fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORMELUX_FUZZ=ON \
	  -DDORMELUX_BUILD_SHELL=OFF -DBUILD_TESTING=OFF > $(FUZZ_DIR).configure.log || { cat $(FUZZ_DIR).configure.log; exit 1; }
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build $(FUZZ_DIR)
