# make run   installs what is missing, builds and starts Tarvish
# make test  installs what is missing, builds and runs every test
# make bench builds the benchmarks optimised (in build-release) and runs them
BUILD ?= build
BENCH_BUILD ?= build-release
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	$(MAKE) build
	$(BUILD)/tarvish-app

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Timings of a Debug build say nothing about the shipped program, so benchmarks get their own
# Release tree.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target tarvish_bench tarvish_ui_bench
	$(BENCH_BUILD)/tarvish_bench
	scripts/with-display $(BENCH_BUILD)/tarvish_ui_bench

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
