# The two commands of the README; everything else is CMake.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all deps configure build run test bench install package clean

all: build

deps:
	@scripts/install-deps

# The developer build goes without Debian's hardening flags; the package
# build (below) takes them.
DEBIAN_FLAGS ?= OFF

configure: deps
	@cmake -S . -B $(BUILD) -DORX_DEBIAN_FLAGS=$(DEBIAN_FLAGS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only the benchmark programs; the folders and orx-stitch (which needs a
# photo folder) are left alone.
bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && "$$b"; done; true

# make install PREFIX=/opt/orravix (DESTDIR is honoured too).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package, built with the flags dpkg-buildflags gives; in a folder
# of its own (build-pkg unless BUILD names one), as they differ from the
# developer build's.
package: BUILD = build-pkg
package: DEBIAN_FLAGS = ON
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
