# Entry points named in the README. Everything installs its own dependencies.
JOBS        ?= 2
BUILD       ?= build
FUZZ_SECONDS ?= 20
# The project's own builds treat warnings as errors; a plain cmake build does not.
CMAKE_FLAGS ?= -DKWINT_WERROR=ON

.PHONY: all deps build play test test-plain test-asan test-tsan test-fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# Builds the player and plays the built-in demo movie it carries, full screen
# (`kwint play` is the windowed player with seeking).
play: build
	$(BUILD)/Halmovie.exe

# Every test: the plain build, the sanitizer builds, a short run of every fuzz
# target, and the browser build in headless Chromium.
test: test-plain test-asan test-tsan test-fuzz test-web
	@echo "make test: all passed"

test-plain: build
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure

test-asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKWINT_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)-asan -j$(JOBS) --output-on-failure

test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWINT_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-tsan -j$(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD)-tsan -j$(JOBS) --output-on-failure

test-fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWINT_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-fuzz -j$(JOBS)
	JOBS=$(JOBS) scripts/run-fuzz $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD_WEB)

# The browser build: the page with kwint.js and kwint.wasm in $(BUILD_WEB)/
# (Debian's Emscripten; its scripts need Debian's Node.js modules, which a
# Node.js of another origin first on the PATH does not see without NODE_PATH).
BUILD_WEB ?= build-web
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
.PHONY: web test-web

web: deps
	$(WEB_ENV) emcmake cmake -S web -B $(BUILD_WEB) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	$(WEB_ENV) cmake --build $(BUILD_WEB) -j$(JOBS)

# The page in headless Chromium, checked against the desktop build's kwint.
test-web: build web
	python3 tests/web/test_web.py $(BUILD_WEB) $(BUILD)/kwint
