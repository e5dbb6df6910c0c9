# Thin wrappers over CMake and CTest; see README.md.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/src/app/tolvane

test: build
	cd $(BUILD) && ctest --output-on-failure

format: configure
	cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD)
