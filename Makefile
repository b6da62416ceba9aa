# Thin driver over the CMake presets. `make build` only builds; `make test`
# installs what is missing, builds every target and runs every suite; `make
# demo` shows the library at work; `make bench-compare` runs the benchmarks
# and writes docs/PERFORMANCE.md.
PRESETS := native native-asan native-tsan native-thread-safety win32 fuzz
JOBS ?= $(shell nproc)

.PHONY: all deps build test fuzz demo bench-compare clean $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

all: build

deps:
	@scripts/install-deps

build: $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS)): build-%:
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

# The thread-safety build is its own test: a lock used against its
# annotations fails to compile.
BUILT_ONLY := native-thread-safety

$(addprefix test-,$(filter-out $(BUILT_ONLY),$(PRESETS))): test-%: build-%
	@ctest --preset $* -j $(JOBS)

$(addprefix test-,$(BUILT_ONLY)): test-%: build-%

test: deps
	@$(MAKE) --no-print-directory test-native test-native-asan test-native-tsan test-native-thread-safety test-win32 test-fuzz; status=$$?; scripts/wine-run --stop; exit $$status

# Fuzzing for longer than the test run: `make fuzz FUZZ_SECONDS=3600`.
FUZZ_SECONDS ?= 600
fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

demo: deps build-native build-win32
	@scripts/demo

bench-compare:
	@scripts/bench-compare

clean:
	rm -rf build
