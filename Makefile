# make run   installs what is missing, builds and starts Tarvish
# make test  installs what is missing, builds and runs every test
# make bench builds the benchmarks optimised (in build-release) and runs them; the whole-program
#            ones compare against references built from bench/ (a minimal GTK4 terminal, a C server)
# make install   installs for this user (PREFIX, ~/.local by default) from an optimised build
# make uninstall removes what make install put in place
# make package   builds a Debian package (build-release/tarvish_<version>_<arch>.deb)
# make fuzz  fuzzes the hook socket's request handling, the chat's transcript line reader and the
#            phone link's frames, each for FUZZ_SECONDS (clang, sanitizers, build-fuzz)
BUILD ?= build
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on a peer (Claude Code's start, a display, a timer), not on
# the processor, so the suite runs a few more of them at once than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
PREFIX ?= $(HOME)/.local

.PHONY: all deps configure build run test bench fuzz install uninstall package clean

all: build

deps:
	scripts/install-deps

# The Debug tree (make run, make test) is compiled with clang where it is installed (install-deps
# adds it): clang compiles this code, its tests most of all, in about half the time gcc takes, and
# the build is most of make test's time. The optimised tree (bench, install, package) keeps the
# system compiler. An existing tree keeps the compiler it was configured with.
DEBUG_CC ?= $(if $(shell command -v clang++ 2>/dev/null),clang,cc)
DEBUG_CXX ?= $(if $(shell command -v clang++ 2>/dev/null),clang++,c++)
# lld links the large test programs in a fifth of the time ld takes.
DEBUG_LINK ?= $(if $(shell command -v ld.lld 2>/dev/null),-fuse-ld=lld)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=$(DEBUG_CC) -DCMAKE_CXX_COMPILER=$(DEBUG_CXX) -DCMAKE_EXE_LINKER_FLAGS="$(DEBUG_LINK)"

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	$(MAKE) build
	$(BUILD)/tarvish-app

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# An installed Tarvish (and the package) is built optimised, in the benchmarks' Release tree.
$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

INSTALLED_TARGETS = tarvish-app tarvish tarvish_core_script tarvish_prerendered_icons tarvish_editor_addon \
  tarvish_voice_lines

install: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	scripts/install-user install $(BENCH_BUILD) "$(PREFIX)"

uninstall:
	scripts/install-user uninstall $(BENCH_BUILD)

package: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target $(INSTALLED_TARGETS)
	cd $(BENCH_BUILD) && cpack -G DEB

# Timings of a Debug build say nothing about the shipped program, so benchmarks get their own
# Release tree.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target tarvish_bench tarvish_ui_bench tarvish tarvish_hook_bench \
	  tarvish-app tarvish_socket_bench tarvish_icon_bench socket_echo_server minimal_terminal startup_mapwatch frame_count
	$(BENCH_BUILD)/tarvish_bench
	scripts/with-display $(BENCH_BUILD)/tarvish_ui_bench
	bench/hook-latency $(BENCH_BUILD)
	bench/socket-throughput $(BENCH_BUILD)
	bench/icon-ping $(BENCH_BUILD)
	bench/terminal-throughput $(BENCH_BUILD)
	bench/startup $(BENCH_BUILD)

# The fuzzer needs clang's libFuzzer runtime (scripts/install-deps --fuzz adds it); CI's make test
# neither builds nor needs it. New inputs it finds stay in $(FUZZ_BUILD)/corpus; a crash is
# written to $(FUZZ_BUILD)/crash-* and fails the run. Leaks are checked once when the run ends,
# not after every input: a heap scan per input (the core script's heap is large) makes fuzzing
# forty times slower.
fuzz:
	scripts/install-deps --fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVISH_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target tarvish_request_fuzz tarvish_chatlog_fuzz tarvish_phone_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/chatlog-corpus $(FUZZ_BUILD)/phone-corpus
	$(FUZZ_BUILD)/tarvish_request_fuzz -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -dict=fuzz/request.dict \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus
	$(FUZZ_BUILD)/tarvish_chatlog_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -dict=fuzz/chatlog.dict \
	  -artifact_prefix=$(FUZZ_BUILD)/chatlog- $(FUZZ_BUILD)/chatlog-corpus fuzz/chatlog-corpus
	$(FUZZ_BUILD)/tarvish_phone_fuzz -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -dict=fuzz/phone.dict \
	  -artifact_prefix=$(FUZZ_BUILD)/phone- $(FUZZ_BUILD)/phone-corpus fuzz/phone-corpus

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
