# Thin wrappers over CMake and CTest; see HACKING.md.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test package fuzz test-asan format translations clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

# Tolvane keeps tolvane.ini in its current folder; this one is in the build tree, not the checkout.
RUN_DIR ?= $(BUILD)/run
run: build
	mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && $(abspath $(BUILD))/src/app/tolvane

test: build
	cd $(BUILD) && ctest --output-on-failure

# A .deb in $(BUILD)/package; install it as root with: apt install ./$(BUILD)/package/tolvane_*.deb (or through sudo)
package: build
	cd $(BUILD) && cpack -B package

# The settings reader under libFuzzer with ASan and UBSan, for FUZZ_SECONDS. Any finding fails.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
	    -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_TOOLS=OFF -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) --target fuzz_settings
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/tests/fuzz/fuzz_settings -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 $(FUZZ_BUILD)/corpus tests/fuzz/corpus

# Every test once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
	    UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -LE package

# Refreshes translations/*.ts from the sources (lupdate); translate what it marks unfinished, then commit.
translations: configure
	cmake --build $(BUILD) --target update_translations

format: configure
	cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
