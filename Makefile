# Thin wrapper over CMake: every target builds into $(OUT). The configurations are the presets
# of CMakePresets.json, each configured into the folder these variables name.
OUT ?= out
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# The sanitized build (clang: ASan, UBSan, libFuzzer) lives beside $(OUT).
SANITIZE_OUT ?= $(OUT)-sanitize
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 4
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: all configure test demo bench clean sanitize-configure test-sanitize test-tsan fuzz test-valgrind

all: configure
	cmake --build $(OUT) -j $(JOBS) -- --no-print-directory

CONFIGURE = cmake --preset default -B $(OUT) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null
configure:
	$(CONFIGURE)

# make demo, make test and make dist first install what is missing (scripts/install-deps);
# DEPS=no skips that where the packages come from elsewhere.
DEPS ?= yes
ifeq ($(DEPS),no)
INSTALL_DEPS = @true
else
INSTALL_DEPS = @scripts/install-deps
endif

test:
	$(INSTALL_DEPS)
	@$(MAKE) --no-print-directory all
	cd $(OUT) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)
	$(MAKE) --no-print-directory test-python DEPS=no

# The Python package with Debian's interpreter (PYTHON), in $(OUT)/python: installed from the
# source tree into a virtual environment there, its compile lines and machine code checked, a
# wheel built and installed into a second one, and its tests (python/tests) run with pytest,
# against the golden file and the Octave builds of $(OUT). PYTEST_ARGS go to pytest.
PYTHON ?= /usr/bin/python3
PYTEST_ARGS ?=
.PHONY: test-python python
test-python:
	$(INSTALL_DEPS) python
	@$(MAKE) --no-print-directory all
	scripts/python-test $(PYTHON) $(OUT)/python $(OUT) $(PYTEST_ARGS)

# The package alone, built and installed into $(OUT)/python/venv (the environment of
# test-python), without the tests.
python:
	$(INSTALL_DEPS) python
	scripts/python-install $(PYTHON) $(OUT)/python

# The worked example on the bundled wine data, in octave-cli with the Octave builds; the
# two PNG figures land in $(OUT)/demo. A quiet build first: warnings and errors only, then the example.
# OCTAVE_HISTFILE: octave-cli writes its history file at exit.
demo:
	$(INSTALL_DEPS) demo
	@$(CONFIGURE)
	@scripts/quiet-build $(OUT) $(JOBS)
	@mkdir -p $(OUT)/demo
	@cd $(OUT)/demo && OCTAVE_HISTFILE=/dev/null octave-cli --norc --no-history --quiet --eval \
	  "addpath('$(abspath $(OUT))/octave'); addpath('$(CURDIR)/examples'); learn_metric(pwd);"

# Benchmarks, never part of make test: every plug-in against its reference build through the
# stand-in host, on one thread and on the default count; for the large workloads the ceiling
# (one-thread copies at once in separate processes against one alone) and the CPU time per
# call; an OpenMP peer of the loops on the same inputs; then the Octave builds against
# vectorised Octave code on OpenBLAS: with one BLAS thread and the plug-ins on one, and with
# all cores for both. Last, every plug-in called from Python (the package, built first into
# $(OUT)/python/venv) against the same call through the stand-in host, on the same inputs
# (bench/python_bench.py, with bench/time_cases.cpp as the host's side).
bench: all
	cmake --build $(OUT) -j $(JOBS) --target plugin_bench time_cases -- --no-print-directory
	@$(MAKE) --no-print-directory python DEPS=no
	$(OUT)/bench/plugin_bench; status=$$?; \
	for threads in 1 $$(nproc); do \
	  if [ $$threads = 1 ]; then plugin_threads=1; label="1 BLAS thread, plug-ins on 1 thread"; \
	  else plugin_threads=; label="$$threads BLAS threads, plug-ins on their default thread count"; fi; \
	  (cd bench && MALLOC_MMAP_THRESHOLD_=65536 OPENBLAS_NUM_THREADS=$$threads \
	    TRIPLETMEX_NUM_THREADS=$$plugin_threads OCTAVE_HISTFILE=/dev/null octave-cli --norc --no-history --quiet \
	    --eval "octave_bench('$(abspath $(OUT))/octave', '$$label')") || status=1; \
	done; \
	$(OUT)/python/venv/bin/python bench/python_bench.py $(OUT)/bench/time_cases $(OUT)/python-bench || status=1; \
	exit $$status

# The fit on Fashion-MNIST, never part of make test: scripts/fashion-mnist installs Debian's
# images (scripts/install-deps fashion-mnist, unless DEPS=no), builds, and prints the 3-NN test
# errors and the cost of learnmetric for 10 000 and for 60 000 training images; the PCA-64 data
# are cached in $(OUT)/bench-fit. scripts/fashion-mnist --validate compares designs on training
# images alone.
.PHONY: bench-fit
bench-fit:
	@OUT=$(OUT) JOBS=$(JOBS) DEPS=$(DEPS) scripts/fashion-mnist

sanitize-configure:
	cmake --preset sanitize -B $(SANITIZE_OUT) >/dev/null

test-sanitize: sanitize-configure
	cmake --build $(SANITIZE_OUT) -j $(JOBS) -- --no-print-directory
	cd $(SANITIZE_OUT) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

# The C++ suite under ThreadSanitizer, every call of it on several threads; the golden tests
# also run at their own thread counts.
TSAN_OUT ?= $(OUT)-tsan
TSAN_THREADS ?= 3
test-tsan:
	cmake --preset tsan -B $(TSAN_OUT) >/dev/null
	cmake --build $(TSAN_OUT) -j $(JOBS) -- --no-print-directory
	cd $(TSAN_OUT) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 TRIPLETMEX_NUM_THREADS=$(TSAN_THREADS) \
	  ctest --output-on-failure -j $(JOBS)

# Every plug-in's fuzz target for FUZZ_SECONDS; make test runs them for FUZZ_SMOKE_SECONDS.
fuzz: sanitize-configure
	cmake --build $(SANITIZE_OUT) -j $(JOBS) --target fuzz_targets -- --no-print-directory
	$(SANITIZER_ENV) scripts/run-fuzz $(SANITIZE_OUT) $(FUZZ_SECONDS) $(JOBS)

test-valgrind: all
	scripts/run-valgrind $(OUT) $(JOBS)

# Windows x64 and x86 builds (MinGW-w64) and their tests under Wine, each in a build tree
# under $(OUT); the plug-ins land in $(OUT)/mexw64 and $(OUT)/mexw32.
.PHONY: test-windows test-mexw64 test-mexw32 test-matrix
test-windows: test-mexw64 test-mexw32

build-mexw64 build-mexw32: build-%:
	cmake --preset windows-$* -B $(OUT)/windows-$* -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DMEX_OUTPUT_DIR=$(abspath $(OUT))/$* >/dev/null
	cmake --build $(OUT)/windows-$* -j $(JOBS) -- --no-print-directory
test-mexw64 test-mexw32: test-%: build-%
	cd $(OUT)/windows-$* && ctest --output-on-failure -j $(JOBS)

# Release archives in $(OUT)/dist: tripletmex-VERSION.tar.gz, the GNU Octave package, and
# tripletmex-VERSION-bin.zip, the prebuilt plug-ins for Linux, Windows (MinGW-w64) and Octave
# with the M-files. First what make test installs, then (for the zip) MinGW-w64 and Wine
# (scripts/install-deps windows), unless DEPS=no. test-dist installs and unpacks the archives
# away from the tree and runs the golden cases on what they hold; on the installed package
# also pkg describe -verbose, pkg test, a help file without its plug-in and the example.
VERSION_NUMBER := $(shell sed -n 1p VERSION)
.PHONY: dist dist-build dist-package dist-bin test-dist test-dist-package test-dist-bin build-mexw64 build-mexw32
dist: dist-package dist-bin
dist-build:
	$(INSTALL_DEPS)
	@$(MAKE) --no-print-directory all
dist-package: dist-build
	@scripts/make-dist package $(OUT)
dist-bin: dist-build
	$(INSTALL_DEPS) windows >/dev/null || { echo "make dist: tripletmex-$(VERSION_NUMBER)-bin.zip NOT made:" \
	  "the Windows plug-ins need MinGW-w64 and Wine, which scripts/install-deps windows could not install"; exit 1; }
	@$(MAKE) --no-print-directory build-mexw64 build-mexw32
	@scripts/make-dist bin $(OUT)
test-dist: test-dist-package test-dist-bin
test-dist-package: dist-package
	scripts/test-dist package $(OUT)
test-dist-bin: dist-bin
	scripts/test-dist bin $(OUT)

# Linux AArch64 by g++-aarch64-linux-gnu and by clang, and their C++ tests under qemu-aarch64,
# each in a build tree under $(OUT) named after its preset (aarch64, aarch64-clang); the
# plug-ins land in its mexa64 folder.
.PHONY: test-aarch64 test-aarch64-gcc test-aarch64-clang
test-aarch64: test-aarch64-gcc test-aarch64-clang

test-aarch64-gcc: AARCH64_PRESET = aarch64
test-aarch64-clang: AARCH64_PRESET = aarch64-clang
test-aarch64-gcc test-aarch64-clang:
	cmake --preset $(AARCH64_PRESET) -B $(OUT)/$(AARCH64_PRESET) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	cmake --build $(OUT)/$(AARCH64_PRESET) -j $(JOBS) -- --no-print-directory
	cd $(OUT)/$(AARCH64_PRESET) && ctest --output-on-failure -j $(JOBS)

# The golden test over compilers, optimisation levels and kernel variants; MATRIX picks
# entries (e.g. MATRIX="g++:O2 clang++:native"), all of them by default.
MATRIX ?=
test-matrix:
	scripts/test-matrix $(OUT) $(JOBS) $(MATRIX)

clean:
	rm -rf $(OUT) $(SANITIZE_OUT) $(TSAN_OUT)
