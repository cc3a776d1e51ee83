# The two commands a new machine needs: `make run` and `make test`.
# Both install what the build needs first (scripts/install-deps.sh, fast when done).

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
FENWIX     := $(BUILD)/bin/fenwix

.PHONY: all deps configure build run test test-sanitize bench fuzz install clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The main job on its embedded defaults: pack two versions of the demo's data, serve the newer
# on 127.0.0.1, extract the built-in set and update it headless in the player, print a text
# from the updated locale; then play the demo's scenes for two seconds.
run: build
	$(FENWIX) demo examples/demo
	$(FENWIX) play examples/demo --seconds 2

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DFENWIX_SANITIZE=address,undefined >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(BUILD)-sanitize -j $(JOBS) --output-on-failure --timeout 600

bench:
	@./scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD)-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	    -DFENWIX_BUILD_BENCH=ON -DFENWIX_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@./bench/run.sh $(BUILD)-bench

# libFuzzer targets, built with clang; run one with e.g.
#   build-fuzz/fuzz/json_fuzz -max_total_time=600 fuzz/corpus-json
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DFENWIX_BUILD_FUZZ=ON -DFENWIX_BUILD_TESTS=OFF -DFENWIX_BUILD_TOOLS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)

install: build
	@cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-bench $(BUILD)-fuzz
