# The two commands a new machine needs: `make run` and `make test`.
# Both install what the build needs first (scripts/install-deps.sh, fast when done).
# Every configuration has its own build folder, so switching between them rebuilds nothing.
# WERROR=ON makes warnings errors in any of them (the CI builds use it).

BUILD      ?= build
JOBS       ?= $(shell nproc)
WERROR     ?= OFF
CMAKE_GEN  := -G Ninja
CONFIGURE  := cmake $(CMAKE_GEN) -DFENWIX_WERROR=$(WERROR)
FENWIX     := $(BUILD)/bin/fenwix
# Cases that start a JVM or open a window stay out of the sanitizer runs (ctest labels, see
# tests/CMakeLists.txt).
NO_SANITIZER := -LE 'jvm|window'

.PHONY: all deps deps-clang configure build run test test-sanitize test-tsan build-clang \
        test-clang build-bench bench build-fuzz fuzz install clean

all: build

deps:
	@./scripts/install-deps.sh

deps-clang:
	@./scripts/install-deps.sh clang

# Extra CMake options of the main build, e.g. CMAKE_ARGS=-DFENWIX_BUILD_BENCH=ON (CI builds the
# benchmarks there rather than in a tree of their own).
CMAKE_ARGS ?=

configure: deps
	@$(CONFIGURE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The whole game start on embedded defaults (`fenwix demo`, docs/BOOT.md "The demo"): the demo's
# data packed, served on 127.0.0.1 and updated; its content built and signed with the game's
# module, served with an ingest server beside it; then the player from the splash through the
# boot, the confirmed download and the module's load to the game's first scene and its line.
run: build
	$(FENWIX) demo examples/demo

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	@$(CONFIGURE) -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug \
	    -DFENWIX_SANITIZE=address,undefined >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(BUILD)-sanitize -j $(JOBS) $(NO_SANITIZER) --output-on-failure --timeout 600

# The tests of threaded code (ctest label `threads`) under ThreadSanitizer. Without address
# randomisation (setarch -R): kernels that randomise more bits than TSan's memory layout allows
# otherwise stop it before main.
test-tsan: deps
	@$(CONFIGURE) -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DFENWIX_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	    setarch $$(uname -m) -R ctest --test-dir $(BUILD)-tsan -j $(JOBS) -L threads $(NO_SANITIZER) --output-on-failure \
	    --timeout 600

# The library, tool and tests built with clang; test-clang also runs the tests. The benchmarks
# are left to the main tree (CI builds them there), which saves a clang build of each.
build-clang: deps-clang
	@CC=clang CXX=clang++ $(CONFIGURE) -S . -B $(BUILD)-clang -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD)-clang -j $(JOBS)

test-clang: build-clang
	@ctest --test-dir $(BUILD)-clang -j $(JOBS) --output-on-failure --timeout 300

# The benchmarks: build-bench compiles them, bench also installs the reference tools and runs
# them with the comparison scripts.
build-bench: deps
	@$(CONFIGURE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release \
	    -DFENWIX_BUILD_BENCH=ON -DFENWIX_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)

bench: build-bench
	@./scripts/install-deps.sh bench
	@./bench/run.sh $(BUILD)-bench

# libFuzzer targets, built with clang; run one with e.g.
#   build-fuzz/fuzz/myjson_fuzz -max_total_time=600 fuzz/corpus-json
build-fuzz: deps-clang
	@CC=clang CXX=clang++ $(CONFIGURE) -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DFENWIX_BUILD_FUZZ=ON -DFENWIX_BUILD_TESTS=OFF -DFENWIX_BUILD_TOOLS=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)

fuzz: build-fuzz

install: build
	@cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-tsan $(BUILD)-clang $(BUILD)-bench $(BUILD)-fuzz
