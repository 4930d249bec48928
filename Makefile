# make run    installs what is missing, builds, starts the program (a sample console.ini is placed beside it)
# make test   installs what is missing, builds, runs every test
# make demo   installs what is missing, builds, runs the program against a local OpenArena server with bots
# make bench  builds and runs the benchmarks
SHELL := /bin/bash
BUILD ?= build
JOBS  ?= $(shell nproc)

# Debian packages each target needs; only the missing ones are installed.
PKGS_BUILD := cmake make g++ qt6-base-dev
PKGS_TEST  := $(PKGS_BUILD) openarena-server
PKGS_DEMO  := $(PKGS_BUILD) openarena-server
PKGS_BENCH := $(PKGS_BUILD) libbenchmark-dev

.PHONY: all build run test bench deps-build deps-test deps-bench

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

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@[ -f $(BUILD)/console.ini ] || cp samples/console.ini $(BUILD)/console.ini
	cd $(BUILD) && ./quillmark

test: deps-test $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

.PHONY: demo deps-demo

deps-demo:
	$(call install_missing,$(PKGS_DEMO))

# The server, console.ini and program copy are made by the script; it stops the server when the program ends.
demo: deps-demo build
	bash tools/demo.sh $(BUILD)

# Benchmarks in their own optimised build; one line per figure.
bench: deps-bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS) --target bench_reply_flood bench_startup bench_micro
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_reply_flood
	QT_QPA_PLATFORM=offscreen $(BUILD)-bench/bench/bench_startup
	$(BUILD)-bench/bench/bench_micro
