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

# The worked example on the bundled wine data, in octave-cli with the Octave builds; the
# figure lands in $(OUT)/demo. OCTAVE_HISTFILE: octave-cli writes its history file at exit.
demo: all
	mkdir -p $(OUT)/demo
	cd $(OUT)/demo && OCTAVE_HISTFILE=/dev/null octave-cli --norc --no-history --quiet --eval \
	  "addpath('$(abspath $(OUT))/octave'); addpath('$(CURDIR)/examples'); learn_metric(pwd);"

# Windows x64 and x86 builds (MinGW-w64) and their tests under Wine, each in a build tree
# under $(OUT); the plug-ins land in $(OUT)/mexw64 and $(OUT)/mexw32.
WINDOWS_ARCH_mexw64 = x86_64
WINDOWS_ARCH_mexw32 = i686
.PHONY: test-windows test-mexw64 test-mexw32 test-matrix
test-windows: test-mexw64 test-mexw32

test-mexw64 test-mexw32: test-%:
	cmake -S . -B $(OUT)/windows-$* -DCMAKE_TOOLCHAIN_FILE=build/mingw-w64-$(WINDOWS_ARCH_$*).cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DMEX_OUTPUT_DIR=$(abspath $(OUT))/$* >/dev/null
	cmake --build $(OUT)/windows-$* -j $(JOBS) -- --no-print-directory
	cd $(OUT)/windows-$* && ctest --output-on-failure -j $(JOBS)

# The golden test over compilers, optimisation levels and kernel variants; MATRIX picks
# entries (e.g. MATRIX="g++:O2 clang++:native"), all of them by default.
MATRIX ?=
test-matrix:
	scripts/test-matrix $(OUT) $(JOBS) $(MATRIX)

clean:
	rm -rf $(OUT)
