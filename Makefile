# Set-up and everyday commands. `make test` and `make demo` work on a fresh
# Debian machine: missing packages are installed first.
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build/release
SAN_BUILD ?= build/sanitize
SAN_CLANG_BUILD ?= build/sanitize-clang
FUZZ_BUILD ?= build/fuzz
TSAN_BUILD ?= build/thread
FUZZ_SECONDS ?= 60
PACKAGES  := cmake g++ clang libclang-rt-dev make libeigen3-dev nlohmann-json3-dev libgtest-dev \
             libbenchmark-dev
CTEST_ARGS ?= --output-on-failure -j $(JOBS)

.PHONY: deps configure build test test-sanitize test-sanitize-gcc test-thread fuzz bench bench-whole demo clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest $(CTEST_ARGS)

SAN_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DPELMORIX_SANITIZE=ON \
             -DPELMORIX_BENCH=OFF -DPELMORIX_TEST_SHARDS=8
SAN_RUN   := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
             ctest $(CTEST_ARGS)

$(SAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_CXX_COMPILER=g++ $(SAN_FLAGS)

$(SAN_CLANG_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SAN_CLANG_BUILD) -DCMAKE_CXX_COMPILER=clang++ $(SAN_FLAGS)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, compiled by
# clang: its instrumentation caught a use-after-free that g++'s let pass, and
# it builds in about half the time. CI runs this one.
test-sanitize: deps $(SAN_CLANG_BUILD)/CMakeCache.txt
	cmake --build $(SAN_CLANG_BUILD) -j $(JOBS)
	cd $(SAN_CLANG_BUILD) && $(SAN_RUN)

# The same suite compiled by g++: faults that depend on the order in which
# one compiler evaluates an expression show under the other.
test-sanitize-gcc: deps $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && $(SAN_RUN)

# The unit suite under ThreadSanitizer (clang): threads solving independent
# models through the library, the portfolio's engine threads, the program's
# interrupt handling. The public-model reads are left out for time.
$(TSAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DPELMORIX_THREAD_SANITIZE=ON -DPELMORIX_BENCH=OFF

test-thread: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target pelmorix_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ./tests/pelmorix_tests \
	  --gtest_filter='-PublicModels*:EveryPublicModel*'

# libFuzzer targets (fuzz/<name>.cpp, seeds in fuzz/corpus/<name>/), each
# run for FUZZ_SECONDS. New inputs go to $(FUZZ_BUILD)/corpus, crashes to
# $(FUZZ_BUILD)/crash-<name>-*. Not part of `make test`.
$(FUZZ_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPELMORIX_FUZZ=ON -DPELMORIX_TESTS=OFF -DPELMORIX_BENCH=OFF

fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@status=0; for target in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  name=$${target##*/fuzz_}; mkdir -p $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name; \
	  rm -f $(FUZZ_BUILD)/crash-$$name-*; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$target -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crash-$$name- $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name \
	    2>&1 | grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' \
	    || true; \
	  ls $(FUZZ_BUILD)/crash-$$name-* >/dev/null 2>&1 && status=1; \
	done; exit $$status

# Solves the example production plan and prints its result document; builds
# the program alone, not the suite or the benchmarks.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target pelmorix
	$(BUILD)/pelmorix solve examples/production.lp

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

# The whole run (reading, set-up, iterations, output stage, peak memory per
# stage) on the public large models side by side with Debian's Clp, which the
# script installs when it is missing.
bench-whole:
	bench/whole_run.sh

clean:
	rm -rf build
