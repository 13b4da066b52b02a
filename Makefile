# The two commands: `make demo` runs the demo client, `make test` builds and
# runs every test, then the same suites under AddressSanitizer and
# UndefinedBehaviorSanitizer. Build folders persist under build/.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# ccache keeps its cache under HOME; without one, a fixed folder that outlives clones.
ifeq ($(HOME),)
export CCACHE_DIR ?= /var/tmp/rtshell-ccache
endif

.PHONY: demo test bench deps build build-apps build-asan build-tsan test-main test-asan test-tsan clean

deps:
	@scripts/install-deps

build/main/build.ninja:
	cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" $(CMAKE_FLAGS)

build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DRT_SANITIZE=address,undefined -DRT_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build/tsan/build.ninja:
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DRT_SANITIZE=thread -DRT_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build: deps build/main/build.ninja
	@cmake --build build/main -j $(JOBS)

build-asan: deps build/asan/build.ninja
	@cmake --build build/asan -j $(JOBS)

build-apps: deps build/main/build.ninja
	@cmake --build build/main -j $(JOBS) --target rtshell rtpack rtserve

demo: build-apps
	@scripts/run-demo

test-main: build
	@echo "== tests (release build)"
	@cd build/main && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@echo "== tests (address and undefined-behaviour sanitizers)"
	@cd build/asan && ctest --output-on-failure -j $(JOBS)

build-tsan: deps build/tsan/build.ninja
	@cmake --build build/tsan -j $(JOBS) --target tsan_tests

test-tsan: build-tsan
	@echo "== threaded tests (thread sanitizer)"
	@cd build/tsan && if ctest -N -L tsan | grep -q 'Total Tests: [1-9]'; then \
	  ctest --output-on-failure -j $(JOBS) -L tsan; else echo "no threaded tests"; fi

test: test-main test-asan test-tsan

bench: build
	@scripts/run-bench

clean:
	rm -rf build
