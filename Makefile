# The two commands: `make demo` runs the demo client, `make test` builds and
# runs every test, then the same suites under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones under ThreadSanitizer, and
# each fuzz target for a few seconds. Build folders persist under build/.
#   make test CHECK_FORMAT=0   skips the check that every C++ file follows .clang-format
#   make fuzz                  each fuzz target for FUZZ_SECONDS (default 600)
#   make bench                 benchmarks (RT_BENCH_CPUS=2,3 pins them with taskset)
#   make soak                  the update's kill and network soaks in their long form
#                              (2,000 files, 50 kills each; make test runs a short form)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CHECK_FORMAT ?= 1
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 3
# Paths below the checkout are hashed relative to it, so a fresh clone reuses the cache.
export CCACHE_BASEDIR ?= $(CURDIR)
# ccache keeps its cache under HOME; without one, a fixed folder that outlives clones.
ifeq ($(HOME),)
export CCACHE_DIR ?= /var/tmp/rtshell-ccache
endif

.PHONY: demo demo-window test bench soak fuzz deps deps-test build build-apps build-asan build-tsan test-main test-asan test-tsan \
        test-fuzz check-format clean

# What building and running the player needs; the test tools come with `make test`.
deps:
	@scripts/install-deps build

deps-test:
	@scripts/install-deps test

# A demo-only build leaves the test and benchmark programs (and their
# frameworks) out; `make test` switches them on in the same folder.
build/main/build.ninja:
	cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DRT_BUILD_TESTS=$(RT_WITH_TESTS) -DRT_BUILD_BENCH=$(RT_WITH_TESTS) $(CMAKE_FLAGS)

build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DRT_SANITIZE=address,undefined -DRT_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build/tsan/build.ninja:
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DRT_SANITIZE=thread -DRT_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build: RT_WITH_TESTS = ON
build: deps-test build/main/build.ninja
	@grep -q '^RT_BUILD_TESTS:BOOL=ON' build/main/CMakeCache.txt && grep -q '^RT_BUILD_BENCH:BOOL=ON' build/main/CMakeCache.txt \
	  || cmake -S . -B build/main -DRT_BUILD_TESTS=ON -DRT_BUILD_BENCH=ON >/dev/null
	@cmake --build build/main -j $(JOBS)

build-asan: deps-test build/asan/build.ninja
	@cmake --build build/asan -j $(JOBS)

build-apps: RT_WITH_TESTS = OFF
build-apps: deps build/main/build.ninja
	@cmake --build build/main -j $(JOBS) --target rtshell rtpack rtserve

demo: build-apps
	@scripts/run-demo

# The same demo in a desktop window (needs a display).
demo-window: build-apps
	@DEMO_WINDOW=1 scripts/run-demo

test-main: build
	@echo "== tests (release build)"
	@cd build/main && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@echo "== tests (address and undefined-behaviour sanitizers)"
	@cd build/asan && ctest --output-on-failure -j $(JOBS)

build-tsan: deps-test build/tsan/build.ninja
	@cmake --build build/tsan -j $(JOBS) --target tsan_tests

test-tsan: build-tsan
	@echo "== threaded tests (thread sanitizer)"
	@cd build/tsan && if ctest -N -L tsan | grep -q 'Total Tests: [1-9]'; then \
	  ctest --output-on-failure -j $(JOBS) -L tsan; else echo "no threaded tests"; fi

test-fuzz: deps-test
	@echo "== fuzz targets ($(FUZZ_SMOKE_SECONDS) s each, clang, build/fuzz)"
	@JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SMOKE_SECONDS)

check-format: deps-test
	@scripts/check-format

ifeq ($(CHECK_FORMAT),1)
test: test-main test-asan test-tsan test-fuzz check-format
else
test: test-main test-asan test-tsan test-fuzz
endif

fuzz: deps-test
	@JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SECONDS)

bench: build
	@scripts/run-bench

soak: build
	@RT_SOAK_FILES=2000 RT_SOAK_KILLS=50 build/main/tests/shell/hotfix_soak/test_shell_hotfix_soak

clean:
	rm -rf build
