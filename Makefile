# Thin driver over the CMake presets. `make test` installs what is missing,
# builds every target and runs every suite; `make demo` shows the library at
# work; `make bench-compare` runs the benchmarks and writes
# docs/PERFORMANCE.md.
PRESETS := native native-asan win32
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo bench-compare clean $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

all: build

deps:
	@scripts/install-deps

build: deps $(addprefix build-,$(PRESETS))

$(addprefix build-,$(PRESETS)): build-%:
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

$(addprefix test-,$(PRESETS)): test-%: build-%
	@ctest --preset $* -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory test-native test-native-asan test-win32; status=$$?; scripts/wine-run --stop; exit $$status

demo: deps build-native build-win32
	@scripts/demo

bench-compare:
	@scripts/bench-compare

clean:
	rm -rf build
