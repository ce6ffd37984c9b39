# The two commands a new user needs: `make run` and `make test`. Each installs what is missing,
# builds, then starts the app or runs every test.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
FUZZ_DIR ?= build-fuzz
# Seconds per harness; `make fuzz FUZZ_SECONDS=600` for a longer run.
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Where `make install` puts the program: `make install PREFIX=~/.local` for one user. DESTDIR, when
# set, is put in front of every installed path, for packagers.
PREFIX ?= /usr/local

.PHONY: all deps build test run install bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh
	@./scripts/install-frontend.sh

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: deps $(BUILD_DIR)/build.ninja
	cmake -S . -B $(BUILD_DIR) -G Ninja >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	$(BUILD_DIR)/quillark

# The stripped program in PREFIX/bin, its hicolor icons and its desktop entry.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLARK_BENCH=ON >/dev/null
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./bench/run.sh $(BENCH_DIR)

# libFuzzer harnesses under clang's address and undefined-behaviour sanitizers, each run for
# FUZZ_SECONDS; not part of `make test`. See fuzz/README.md.
fuzz:
	@./scripts/install-deps.sh
	@./scripts/install-fuzz-deps.sh
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLARK_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	./fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR)
