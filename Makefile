# Front door: `make demo`, `make test`, `make bench`, `make install`, `make package`.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps build demo install package test cluster-test test-plain test-asan test-tsan test-fuzz fuzz fuzz-build lint bench clean format

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the host, its plug-ins and the layer they load.
DEMO_TARGETS = quenlix trackgrab omnidec asfenc flacenc mp3enc vorbisenc opusenc aacenc

demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	@echo "Building the host and its plug-ins in $(BUILD)/ ..."
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS) -- --no-print-directory
	@bash scripts/demo.sh $(BUILD)

# The host, plug-ins, layer, man pages and completion under $(PREFIX)
# (bin/, lib/quenlix/, share/); the plug-ins are found from the executable.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same tree under /usr: $(BUILD)/quenlix_*.deb.
package: build
	cmake --build $(BUILD) --target package

# The whole suite, then again under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threading tests under ThreadSanitizer, then every fuzz target briefly.
# Slow cases run only in the first.
test: deps
	$(MAKE) --no-print-directory test-plain test-asan test-tsan test-fuzz

test-plain:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON > /dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

# intercept_tls_get_addr=0: this toolchain's leak checker misreads the
# thread-local blocks of libraries opened at run time (plug-ins) and crashes
# at exit; those blocks are freed before it looks.
test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQX_WERROR=ON -DQX_SANITIZE=address,undefined -DQX_BUILD_BENCH=OFF > /dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -LE slow

test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQX_WERROR=ON -DQX_SANITIZE=thread -DQX_BUILD_BENCH=OFF > /dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -L threads -LE slow

# A batch over a Slurm job array on a one-node cluster that the test starts
# and stops itself (tests/host/slurm_test.sh); installs slurm-wlm and munge.
cluster-test:
	@bash scripts/deps.sh cluster
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash tests/host/slurm_test.sh $(BUILD)

# Fuzz targets (tests/fuzz/): libFuzzer with clang under ASan+UBSan, built in
# build-fuzz/ (only what they need). `make fuzz` runs each for FUZZ_SECONDS;
# `make test-fuzz` replays each checked-in corpus and fuzzes for
# FUZZ_SMOKE_SECONDS. FUZZ_TARGETS picks some (default: all).
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_TARGETS ?=

fuzz-build:
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=address,undefined -DQX_FUZZ=ON -DQX_BUILD_BENCH=OFF > /dev/null
	cmake --build build-fuzz -j $(JOBS) --target qx_fuzzers

fuzz: deps fuzz-build
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	@bash scripts/fuzz.sh --smoke build-fuzz $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)

# clang-tidy over the system's and the layer's sources with the checks in
# .clang-tidy; any finding fails. A few minutes, so not part of `make test`.
lint: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON > /dev/null
	run-clang-tidy -quiet -p build -j $(JOBS) '$(CURDIR)/(contract|manager|plugins|platform|host)/'

bench: build
	@bash scripts/bench.sh $(BUILD)

format:
	find contract manager plugins platform host tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz
