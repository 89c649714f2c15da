# Thin wrapper over CMake: every target builds into $(OUT).
OUT ?= out
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all configure test demo bench clean

all: configure
	cmake --build $(OUT) -j $(JOBS) -- --no-print-directory

configure:
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

test: all
	cd $(OUT) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(OUT)
