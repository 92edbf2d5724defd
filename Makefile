# Set-up and everyday commands. `make test` and `make demo` work on a fresh
# Debian machine: missing packages are installed first.
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
BUILD     ?= build/release
SAN_BUILD ?= build/sanitize
PACKAGES  := cmake g++ make libeigen3-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev
CTEST_ARGS ?= --output-on-failure -j $(JOBS)

.PHONY: deps configure build test test-sanitize bench bench-whole demo clean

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

$(SAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DPELMORIX_SANITIZE=ON -DPELMORIX_BENCH=OFF

test-sanitize: deps $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest $(CTEST_ARGS)

# Solves the example production plan and prints its result document.
demo: build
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
