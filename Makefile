# The two ways in: `make run` and `make test`. Both install what is missing.
BUILD_DIR := out
JOBS ?= $(shell nproc)

.PHONY: run test deps configure native web clean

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

clean:
	rm -rf $(BUILD_DIR) build
