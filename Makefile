# A thin front on CMake presets. Every target installs what it needs first (scripts/setup.sh).

PRESET ?= release
JOBS ?= $(shell nproc)
BUILD := $(if $(filter release,$(PRESET)),build,build/$(PRESET))
# Under a sanitizer each test program, and each service that it starts, holds about 2 GB of its own (the database
# library's checks alone are 600 MB of data that every process relocates), so as many at once as there are cores
# outrun the memory and stall together. There they run one to each 4 GB.
SANITIZED_JOBS = $(shell awk -v cores=$(JOBS) '/MemTotal/ { jobs = int($$2 / 4194304); if (jobs > cores) jobs = cores; print (jobs < 1 ? 1 : jobs) }' /proc/meminfo)
TEST_JOBS ?= $(if $(filter release debug,$(PRESET)),$(JOBS),$(SANITIZED_JOBS))
SOURCES = $(wildcard $(shell git ls-files --cached --others --exclude-standard '*.h' '*.cpp'))

.PHONY: serve terminal build test soak bench lint format check-format sanitize fuzz clean configure

build: configure  ## Build the libraries and programs into build/bin
	@cmake --build $(BUILD) -j $(JOBS)

serve: build  ## Start the service; ARGS='--port 8080' passes options
	@scripts/setup.sh model
	@$(BUILD)/bin/seed_demo_graphs > /dev/null
	@$(BUILD)/bin/orrivane_api $(ARGS)

terminal: build  ## Start the terminal program
	@scripts/setup.sh model
	@$(BUILD)/bin/qrv_main

test: configure  ## Build and run the tests; ONLY=graph_store picks folders by pattern
	@scripts/setup.sh browser clients
	@cmake --build $(BUILD) -j $(JOBS) --target all tests
	@ctest --preset $(PRESET) -j $(TEST_JOBS) $(if $(ONLY),-R '$(ONLY)')

soak: configure  ## Run the fault tests at full length, then the fuzzers; `make test` runs them short
	@cmake --build $(BUILD) -j $(JOBS) --target all soak_tests api_failing_model_tests graph_store_tests
	@ORRIVANE_SOAK=long $(BUILD)/bin/graph_store_tests --gtest_brief=1 --gtest_filter='Differential*:Library.*:StoreCheckpoints.*:StoreCommits.*:StoreBackups.*:StoreOpens.*:Damage.*:CheckedStates.*'
	@ORRIVANE_SOAK=long $(BUILD)/bin/soak_tests --gtest_brief=1
	@ORRIVANE_SOAK=long $(BUILD)/bin/api_failing_model_tests --gtest_brief=1
	@$(MAKE) --no-print-directory fuzz

bench: configure  ## Run the benchmarks as one table; ONLY=genesis picks them by pattern, WHOLE=1 runs the long ones whole
	@scripts/setup.sh database-unsealed
	@cmake --build $(BUILD) -j $(JOBS) --target all orrivane_bench orrivane_bench_unsealed
	@$(BUILD)/bin/orrivane_bench $(if $(WHOLE),--whole) $(if $(ONLY),--benchmark_filter='$(ONLY)')

lint: check-format configure  ## Check the format, the order of includes and run clang-tidy; ONLY=support picks files
	@scripts/layers.py
	@cmake --build $(BUILD) --target prompts
	@scripts/tidy.sh $(BUILD) $(JOBS) '$(ONLY)'

check-format:
	@scripts/setup.sh packages
	@clang-format --dry-run --Werror $(SOURCES)

format:  ## Rewrite the sources in the project's format
	@scripts/setup.sh packages
	@clang-format -i $(SOURCES)

sanitize:  ## Run the tests under ASan with UBSan, then under TSan
	@$(MAKE) --no-print-directory test PRESET=asan
	@$(MAKE) --no-print-directory test PRESET=tsan

FUZZ_SECONDS ?= 60
fuzz:  ## Fuzz each parser of outside input for FUZZ_SECONDS (60); 0 only replays the corpus; ONLY=multipart picks
	@scripts/setup.sh packages database fuzzer
	@test -f build/fuzz/build.ninja || cmake --preset fuzz
	@cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	@scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS) '$(ONLY)'

clean:
	rm -rf build

configure:
	@scripts/setup.sh packages $(if $(filter asan,$(PRESET)),database-asan,database)
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)
