# Two commands do all the set-up on a fresh Debian machine:
#   make run   - installs what is missing, builds, fetches the default model, starts the application
#   make test  - installs what is missing, builds, fetches the test models, runs every test
JOBS ?= $(shell nproc)
PRESET ?= default
BUILD_DIR ?= build

.PHONY: deps configure build run test models test-models bench clean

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
	ctest --preset $(PRESET) -j $(JOBS)

bench: build
	@echo "benchmark programs are in $(BUILD_DIR)/bench"

clean:
	rm -rf $(BUILD_DIR)
