# Short commands for the Tevra suite; CMake does the building, CTest the testing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds that `make fuzz` shares among the fuzz targets.
FUZZ_SECONDS ?= 300
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

PREFIX     ?= /usr/local

.PHONY: all deps build test test-plain test-sanitize test-fuzz fuzz-build fuzz stress demo bench install uninstall package clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every test, in a plain build and again under AddressSanitizer + UndefinedBehaviorSanitizer,
# then a short run of each fuzz target.
test: test-plain test-sanitize test-fuzz

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTEVRA_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets want clang and a build of their own; the other deliverables stay out of it.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTEVRA_FUZZ=ON -DTEVRA_TESTS=OFF -DTEVRA_DRIVER=OFF -DTEVRA_GUARD=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz: fuzz-build
	cd $(FUZZ_BUILD)/fuzz && ctest --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# pidsift over damaged recordings, in the sanitized fuzz build: see tools/stress.sh.
stress: fuzz-build
	tools/stress.sh $(FUZZ_BUILD)

demo: build
	tools/demo.sh $(BUILD)

bench: build
	bench/run.sh $(BUILD)

# DESTDIR, when set, is put in front of PREFIX; the installed files are listed in $(BUILD)/install_manifest.txt.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs rm -f < $(BUILD)/install_manifest.txt

package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# Runs ShutdownGuard under a private Xvfb through both of its alerts and saves their pictures in GUARD_SHOTS.
GUARD_SHOTS ?= $(BUILD)/guard-look
.PHONY: guard-look
guard-look: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target guard_live
	mkdir -p $(GUARD_SHOTS)
	TEVRA_GUARD_SHOTS=$(abspath $(GUARD_SHOTS)) $(BUILD)/tests/guard/guard_live \
	  --gtest_filter='GuardApp.StopNotice*:*RemoteTerminate'
	@echo "pictures of both alerts in $(GUARD_SHOTS)"
