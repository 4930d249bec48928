# make run    installs what is missing, builds, starts the program (a sample console.ini is placed beside it;
#             while it is untouched, a local OpenArena server with bots stands where it points)
# make test   installs what is missing, builds, runs every test, then each fuzzer for a few seconds
# make check  the whole test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# make fuzz   each fuzzer for FUZZ_SECONDS (60) on its committed seeds
# make demo   installs what is missing, builds, runs the program against a local OpenArena server with bots
# make bench  builds and runs the benchmarks
# make package  builds the Debian package (CPack) into build/packages
SHELL := /bin/bash
BUILD ?= build
JOBS  ?= $(shell nproc)

# Debian packages each target needs; only the missing ones are installed.
# libqt6sql6-sqlite: Qt's SQLite driver, loaded at run time for the player history (players.db).
# libedit-dev: line editing, history and Tab completion for quillmark-cli's interactive mode.
PKGS_BUILD := cmake make g++ pkg-config qt6-base-dev qtkeychain-qt6-dev libqt6sql6-sqlite libedit-dev
PKGS_FUZZ  := $(PKGS_BUILD) clang libclang-rt-14-dev
# The package and its checks: dpkg-shlibdeps (dpkg-dev) finds the Qt runtime packages it depends on.
PKGS_PACKAGE := $(PKGS_BUILD) dpkg-dev
# The keyring test's own Secret Service: gnome-keyring in a private D-Bus session; QtKeychain loads libsecret
# at run time, so it is named here.
PKGS_KEYRING := gnome-keyring dbus-daemon libsecret-1-0
# qstat: quillmark-cli's status query is checked against it; bash-completion runs quillmark-cli's completion.
PKGS_TEST  := $(PKGS_BUILD) openarena-server $(PKGS_FUZZ) $(PKGS_PACKAGE) lintian desktop-file-utils appstream \
  qstat bash-completion \
  $(PKGS_KEYRING)
PKGS_DEMO  := $(PKGS_BUILD) openarena-server
# perf (linux-perf) only for bench/profile.sh, where the reply path's time goes; python3 and qstat are what
# quillmark-cli is timed against.
PKGS_BENCH := $(PKGS_BUILD) libbenchmark-dev linux-perf python3 qstat

.PHONY: all build run test bench deps-build deps-test deps-bench check fuzz fuzz-smoke fuzz-build deps-fuzz \
        demo deps-demo package deps-package

all: build

define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi; \
	  $$sudo apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps-build:
	$(call install_missing,$(PKGS_BUILD))

deps-test:
	$(call install_missing,$(PKGS_TEST))

deps-bench:
	$(call install_missing,$(PKGS_BENCH))

deps-fuzz:
	$(call install_missing,$(PKGS_FUZZ))

deps-package:
	$(call install_missing,$(PKGS_PACKAGE))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# While console.ini is the untouched sample, a local OpenArena server stands where it points (tools/run.sh).
run: deps-demo build
	bash tools/run.sh $(BUILD)

test: deps-test $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure
	$(MAKE) --no-print-directory fuzz-smoke

# The test suite built with the sanitizers, in a build tree of its own. A finding fails the test it is in.
ASAN_BUILD ?= build-asan
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMARK_SANITIZE=ON

check: deps-test $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) ctest --output-on-failure

# libFuzzer targets (fuzz/), built with clang in a build tree of their own. Each run starts from the
# committed seeds (fuzz/corpus/<target>, read only) and keeps what it learns in the build tree; an input
# that breaks a target is saved under $(FUZZ_BUILD)/artifacts and the run fails.
FUZZ_BUILD ?= build-fuzz
FUZZERS := ini reply players messages colour
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 4
# The timed runs record no allocation stacks: with them, the sanitizer's store of stacks took a fifth of a
# run and grew for as long as the run went on. An input that breaks a target is run again with the full
# records, so its report still says where the memory was allocated and freed.
FUZZ_ASAN_OPTIONS ?= malloc_context_size=0

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo

fuzz-build: deps-fuzz $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

define run_fuzzers
	@for t in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/artifacts $(FUZZ_BUILD)/logs; \
	  log=$(FUZZ_BUILD)/logs/$$t.log; \
	  if ASAN_OPTIONS=$(FUZZ_ASAN_OPTIONS) $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(1) -timeout=10 \
	       -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t >$$log 2>&1; then \
	    runs=$$(grep -o 'Done [0-9]* runs' $$log | grep -o '[0-9]*'); \
	    echo "fuzz_$$t: $$runs runs in $(1) s, $$(( runs / $(1) )) runs/s (goal >= 5000: $$( [ $$(( runs / $(1) )) -ge 5000 ] && echo met || echo MISSED)), nothing found"; \
	  else \
	    tail -n 40 $$log; \
	    found=$$(ls -t $(FUZZ_BUILD)/artifacts/$$t-* 2>/dev/null | head -n 1); \
	    if [ -n "$$found" ]; then \
	      echo "fuzz_$$t: $$found again, with allocation stacks:"; \
	      $(FUZZ_BUILD)/fuzz_$$t -timeout=10 "$$found" >$$log.again 2>&1; tail -n 60 $$log.again; \
	    fi; \
	    echo "fuzz_$$t: FAILED, see $$log and $(FUZZ_BUILD)/artifacts/"; exit 1; \
	  fi; \
	done
endef

fuzz: fuzz-build
	$(call run_fuzzers,$(FUZZ_SECONDS))

fuzz-smoke: fuzz-build
	$(call run_fuzzers,$(FUZZ_SMOKE_SECONDS))

deps-demo:
	$(call install_missing,$(PKGS_DEMO))

# The server, console.ini and program copy are made by the script; it stops the server when the program ends.
demo: deps-demo build
	bash tools/demo.sh $(BUILD)

# The Debian package of what `cmake --install` installs, in $(BUILD)/packages.
package: deps-package build
	cd $(BUILD) && cpack -G DEB --config CPackConfig.cmake

# Benchmarks in their own optimised build; one line per figure, each goal beside it. The machine's load comes
# first: on a busy machine the figures move.
bench: deps-bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target bench_reply_flood bench_reply_screen bench_startup bench_micro \
	  bench_server_list bench_history_writes bench_many_servers bench_cli
	@echo "load average at the start: $$(cut -d' ' -f1-3 /proc/loadavg) on $$(nproc) cores"
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_reply_flood
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_reply_screen
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_startup
	$(BUILD)-bench/bench/bench_micro
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_server_list
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_many_servers
	$(BUILD)-bench/bench/bench_history_writes
	$(BUILD)-bench/bench/bench_cli
