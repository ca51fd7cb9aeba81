# Short commands for the Tevra suite; CMake does the building, CTest the testing.
BUILD         ?= build
# The checks' own trees, so that their -Werror never reaches a user's build in BUILD.
RELEASE_BUILD ?= build-release
CLANG_BUILD   ?= build-clang
ASAN_BUILD    ?= build-asan
FUZZ_BUILD    ?= build-fuzz
MAC_BUILD     ?= build-mac
# Seconds that `make fuzz` shares among the fuzz targets, and that each one runs in `make test`.
FUZZ_SECONDS ?= 300
FUZZ_SHORT_SECONDS ?= 5
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

PREFIX     ?= /usr/local

.PHONY: all deps build test test-plain test-clang test-sanitize test-fuzz fuzz-configure fuzz-build fuzz stress mac-pidsift mac-configure demo bench install uninstall package clean

# Configures the tree $(1) with the options $(2) (CMAKE_ARGS after them, so a user's choice wins).
configure = cmake -S . -B $(1) $(2) $(CMAKE_ARGS)
# Configures and builds it.
configure_build = $(call configure,$(1),$(2)) && cmake --build $(1) -j $(JOBS)
# The same for a check's tree: warnings fail, and Ninja builds, keeping both cores busier than make does.
# A tree configured for make before loses its cache, which fixes the generator, and keeps its corpora and findings.
check_configure = { grep -qsx 'CMAKE_GENERATOR:INTERNAL=Ninja' $(1)/CMakeCache.txt || \
  rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; } && $(call configure,$(1),-G Ninja -DTEVRA_WERROR=ON $(2))
check_build = $(call check_configure,$(1),$(2)) && cmake --build $(1) -j $(JOBS)
# A user's build: warnings are shown, not fatal. Said explicitly, so an older cache cannot keep -Werror.
USER_OPTIONS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_WERROR=OFF
CLANG = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

all: build

deps:
	@tools/install-deps

build: deps
	$(call configure_build,$(BUILD),$(USER_OPTIONS))

# Every test in a gcc Release build, again in a clang Release build and under AddressSanitizer +
# UndefinedBehaviorSanitizer, a short run of each fuzz target, and pidsift built for the Mac and the project
# configured for it; warnings fail. The fuzz runs last their seconds however busy the machine is, and the
# sanitized tests and the Mac steps (mostly unpacking zig, and links on one core) leave cores idle, so these
# three go side by side; each one's output is shown when it ends.
test: test-plain test-clang
	$(MAKE) --no-print-directory -j 3 --output-sync=target test-sanitize test-fuzz mac-configure

test-plain: deps
	$(call check_build,$(RELEASE_BUILD),-DCMAKE_BUILD_TYPE=Release)
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The installed tree and the package are checked once, in the gcc build. ShutdownGuard's Objective-C goes to gcc
# whatever the C++ compiler, so the gcc and sanitized trees build and test it, and this one leaves it out.
test-clang: deps
	$(call check_build,$(CLANG_BUILD),$(CLANG) -DCMAKE_BUILD_TYPE=Release -DTEVRA_GUARD=OFF)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^install_and_package$$'

test-sanitize: deps
	$(call check_build,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DTEVRA_SANITIZE=ON)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets want clang and a build of their own; the other deliverables stay out of it, and of the
# programs only those that make stress runs are built, by it.
fuzz-configure: deps
	$(call check_configure,$(FUZZ_BUILD),$(CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTEVRA_FUZZ=ON -DTEVRA_TESTS=OFF -DTEVRA_DRIVER=OFF -DTEVRA_GUARD=OFF \
	  -Dfuzz_short_seconds=$(FUZZ_SHORT_SECONDS))

fuzz-build: fuzz-configure
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_tests

test-fuzz: fuzz-build
	cd $(FUZZ_BUILD)/fuzz && ctest --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

# pidsift over damaged recordings, in the sanitized fuzz build: see tools/stress.sh.
stress: fuzz-configure
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target stress_tools
	tools/stress.sh $(FUZZ_BUILD)

# pidsift for Intel and Apple silicon Macs, with zig (from npm, into MAC_BUILD): see tools/mac-pidsift/build.sh.
mac-pidsift: deps
	tools/mac-pidsift/build.sh $(MAC_BUILD)

# The whole project configured for an Intel Mac with the same zig, and the driver's link command and the
# guard's nib command it generates checked: see tools/mac-configure/check.sh.
mac-configure: mac-pidsift
	tools/mac-configure/check.sh $(MAC_BUILD)

# The demo alone on the terminal: the build's output goes to a log, shown only when the build fails.
demo:
	@mkdir -p $(BUILD)
	@$(MAKE) --no-print-directory build > $(BUILD)/demo-build.log 2>&1 || \
	  { cat $(BUILD)/demo-build.log; echo "make demo: the build failed; its log is $(BUILD)/demo-build.log" >&2; exit 1; }
	@tools/demo.sh $(BUILD)

bench: build
	bench/run.sh $(BUILD)

# DESTDIR, when set, is put in front of PREFIX; the installed files are listed in $(BUILD)/install_manifest.txt.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The manifest names the files without DESTDIR, so the same DESTDIR is to be given again. The driver's bundle
# goes whole, from wherever it went, and a Mac's kext caches forget it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs rm -f
	DESTDIR='$(DESTDIR)' source/TevraDriver/kext-install.sh remove $(BUILD)/install_manifest.txt

package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(CLANG_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(MAC_BUILD)

# Runs ShutdownGuard under a private Xvfb through both of its alerts and saves their pictures in GUARD_SHOTS.
GUARD_SHOTS ?= $(BUILD)/guard-look
.PHONY: guard-look
guard-look: deps
	$(call configure,$(BUILD),$(USER_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS) --target guard_live
	mkdir -p $(GUARD_SHOTS)
	TEVRA_GUARD_SHOTS=$(abspath $(GUARD_SHOTS)) $(BUILD)/tests/guard/guard_live \
	  --gtest_filter='GuardApp.StopNotice*:*RemoteTerminate'
	@echo "pictures of both alerts in $(GUARD_SHOTS)"
