# The two ways in: `make run` and `make test`. Both install what is missing
# and build only what changed: a second `make run` with nothing changed goes
# straight to the program. `make fuzz` builds the fuzz targets with clang and
# libFuzzer in out-fuzz and runs each for FUZZ_SECONDS (or FUZZ_RUNS executions).
BUILD_DIR := out
PAGE_DIR := build
JOBS ?= $(shell nproc)

FUZZ_DIR := out-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test fuzz deps configure web native clean FORCE

deps:
	@scripts/install-deps

# Configured once; after that the build re-runs CMake by itself whenever a
# CMakeLists.txt changes.
$(BUILD_DIR)/build.ninja: | deps
	@mkdir -p $(BUILD_DIR)
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD_DIR)/configure.log 2>&1 \
	  || { cat $(BUILD_DIR)/configure.log; exit 1; }

configure: $(BUILD_DIR)/build.ninja

# The settings the page's build reads from the environment (VITE_*), in a file
# rewritten only when they change, so that a change rebuilds the page.
$(BUILD_DIR)/page.env: FORCE
	@mkdir -p $(@D)
	@env | grep '^VITE_' | sort > $@.new || true
	@if cmp -s $@.new $@; then rm -f $@.new; else mv -f $@.new $@; fi

# The page is built again only when one of its sources, its configuration,
# its packages or those settings changed. Its output is the same bytes for the
# same inputs, so the embedding after it finds nothing new.
PAGE_INPUTS := $(shell find web/src web/static -type f 2>/dev/null) \
  $(wildcard web/*.json web/*.js web/*.ts) $(BUILD_DIR)/page.env
$(PAGE_DIR)/index.html: $(PAGE_INPUTS) | deps
	@echo "Building the page"
	@cd web && npm run --silent build > ../$(BUILD_DIR)/page-build.log 2>&1 \
	  || { cat ../$(BUILD_DIR)/page-build.log; exit 1; }
	@touch $@

web: $(PAGE_DIR)/index.html

# `make run` shows only what went wrong; `make test` the whole build. Ninja
# directly: it re-runs CMake itself when needed, and starts faster.
run: NINJA_FLAGS := --quiet
native: $(BUILD_DIR)/build.ninja $(PAGE_DIR)/index.html
	@if [ "$(NINJA_FLAGS)" = --quiet ] && [ ! -x $(BUILD_DIR)/src/shell/dormelux ]; then \
	  echo "Building the program (the first build takes a while)"; fi
	@ninja -C $(BUILD_DIR) -j $(JOBS) $(NINJA_FLAGS)

run: native
	@scripts/run

# The page just built is the one the component tests serve.
test: native
	@DORMELUX_BUILT_PAGE=$(CURDIR)/$(PAGE_DIR) scripts/test

# Release: the sanitizers' checks run at full speed, more executions a second.
fuzz:
	@scripts/install-deps --fuzz
	@mkdir -p $(FUZZ_DIR)
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORMELUX_FUZZ=ON \
	  -DDORMELUX_BUILD_SHELL=OFF -DBUILD_TESTING=OFF > $(FUZZ_DIR)/configure.log 2>&1 || { cat $(FUZZ_DIR)/configure.log; exit 1; }
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(PAGE_DIR) $(FUZZ_DIR)
