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

clean:
	rm -rf $(OUT)
