# Two commands do all the set-up on a fresh Debian machine:
#   make run   - installs what is missing, builds, fetches the default model, starts the application
#   make test  - installs what is missing, builds, fetches the test models, runs every test
# Not part of those (nor of CI):
#   make fuzz SECONDS=600  - builds the libFuzzer targets (clang, ASan+UBSan) and runs each for
#                            SECONDS, printing executions and crashes per target (fuzz/)
#   make test-asan         - builds the tests with ASan+UBSan in build-asan and runs them
#                            (ASAN_UI=OFF leaves out the interface and its tests)
#   make package           - builds vocalune-pro_<version>_<arch>.deb in $(BUILD_DIR)
#                            (install it with: sudo apt-get install ./build/vocalune-pro_*.deb)
#   make format            - formats every C++ file with .clang-format (installs clang-format)
#   make format-check      - lists the files that make format would change; fails if any
JOBS ?= $(shell nproc)
PRESET ?= default
BUILD_DIR ?= build

SECONDS ?= 600
# More ctest arguments for `make test` (CI leaves out the large hub models: CTEST_ARGS="-LE large-model").
CTEST_ARGS ?=
ASAN_UI ?= ON
# Optimised with debug information: the speech tests run real models, far too slow unoptimised
# under the sanitizers.
ASAN_BUILD_TYPE ?= RelWithDebInfo

.PHONY: deps configure build run test models test-models bench clean fuzz test-asan package format format-check

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

models: deps
	@if [ -x scripts/fetch-models.sh ]; then bash scripts/fetch-models.sh base; fi

test-models: deps
	@if [ -x scripts/fetch-models.sh ]; then bash scripts/fetch-models.sh --test; fi

run: build models
	./$(BUILD_DIR)/app/vocalune-pro

test: build test-models
	ctest --preset $(PRESET) -j $(JOBS) $(CTEST_ARGS)

fuzz:
	bash scripts/run-fuzz.sh $(SECONDS) $(FUZZ_TARGETS)

test-asan: deps test-models
	cmake --preset asan -DVP_BUILD_UI=$(ASAN_UI) -DCMAKE_BUILD_TYPE=$(ASAN_BUILD_TYPE) -DVP_BUILD_BENCH=OFF
	cmake --build --preset asan -j $(JOBS)
	VP_KILL_PROJECT_MB=30 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	  ctest --test-dir build-asan -LE slow --output-on-failure -j $(JOBS)

package: build
	cmake --build --preset $(PRESET) --target package

format:
	bash scripts/format.sh

format-check:
	bash scripts/format.sh --check

bench: build
	@echo "benchmark programs are in $(BUILD_DIR)/bench"

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
