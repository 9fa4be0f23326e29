# Two commands do everything on a fresh Debian machine: `make run` and `make test`.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE   := cmake
# Rebuilds in several work trees share compiled objects when ccache is there.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
PACKAGES := $(shell grep -v '^\#' tools/packages.txt)

.PHONY: deps build run test demo package bench fuzz format clean

deps:
	@tools/install-deps.sh $(PACKAGES)

$(BUILD)/build.ninja:
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)

build: deps $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	@tools/run.sh $(BUILD)/quellbo

test: build
	@tools/run-tests.sh $(BUILD)

demo: build
	@tools/demo.sh $(BUILD)/quellbo

# The Debian package from the build tree of `make build`, whose installed
# variant of the program differs only in main's choice of the settings
# folder; the .deb lands in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(CMAKE) -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLBO_BENCH=ON -DQUELLBO_TESTS=OFF -DQUELLBO_GUI=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS)
	@tools/run-bench.sh $(BUILD)-bench $(BUILD)

# The fuzz targets, built with clang, each run for FUZZ_SECONDS, FUZZ_AT_ONCE
# at a time; what they find is kept in $(BUILD)-fuzz/fuzz-findings/.
FUZZ_SECONDS ?= 10
FUZZ_AT_ONCE ?= 1
fuzz: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLBO_FUZZ=ON -DQUELLBO_GUI=OFF -DQUELLBO_TESTS=OFF $(LAUNCHER)
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS)
	@tools/run-fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_AT_ONCE)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
