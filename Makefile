# make test: installs what is missing, builds everything, runs every suite.
# make run:  installs what is missing, builds the x86 program, runs it.
# make fuzz: runs each fuzzer for FUZZ_SECONDS (default 180).
# make bench: times the program against Wine's own floor and dxdiag.
# make dist:  the release archive build/dist/graylark-<version>.zip; signed
#             with SIGN_PKCS12=<file> SIGN_PASSWORD_FILE=<file>.
# make debian13: as root, make test and make dist of the current commit in a
#             fresh Debian 13 root (scripts/debian13-check.sh).
PRESETS_WINDOWS := x86 x64
WINDOWS_BUILDS := $(addprefix build-,$(PRESETS_WINDOWS))
WINDOWS_SUITES := $(addprefix windows-,$(PRESETS_WINDOWS))
# The suites of make test, run side by side (scripts/test-suites.sh): each
# waits only for the builds that it needs, and a failed one stops no other.
SUITES := native checks docs-check $(WINDOWS_SUITES) wine-tests release-tests
SUITE := scripts/suite.sh
# The cores that this process may use (taskset counts).
JOBS := $(shell nproc)
PYTEST := /usr/bin/python3 -m pytest
# A build folder is built by one process at a time (make dist takes the same locks).
BUILD_LOCKED = mkdir -p build && flock build/$(1).lock sh -c 'cmake --preset $(1) >/dev/null && cmake --build --preset $(1)'

.PHONY: test run fuzz bench dist debian13 deps native native-build checks docs-check windows $(WINDOWS_BUILDS) \
        $(WINDOWS_SUITES) wine-templates wine-tests release-tests clean

test: deps
	@MAKE="$(MAKE)" scripts/test-suites.sh $(SUITES)

deps:
	@scripts/install-deps.sh test

native-build:
	@$(SUITE) build-native sh -c "$(call BUILD_LOCKED,native)"

native: native-build
	@$(SUITE) native ctest --preset native -j $(JOBS)

# Formatting and static analysis of the project's own sources.
checks: native-build
	@$(SUITE) checks scripts/check-sources.sh

# What the Markdown names is there: every repository path, make target, link
# and heading, and each folder in the layout (scripts/check_docs.py).
docs-check:
	@$(SUITE) docs-check /usr/bin/python3 -m scripts.check_docs

$(WINDOWS_BUILDS): build-%:
	@$(SUITE) build-$* sh -c "$(call BUILD_LOCKED,$*)"

# The Windows builds' own ctest entries that need no Wine; the GoogleTest
# programs, which do, run in wine-tests (tests/windows/test_gtest_programs.py).
windows: $(WINDOWS_SUITES)
$(WINDOWS_SUITES): windows-%: build-%
	@$(SUITE) windows-$* ctest --preset $* -j $(JOBS) --label-exclude gtest

# The prefix templates of the Wine sessions, made beside the builds, which
# they do not need (scripts/wine_templates.py).
wine-templates:
	@$(SUITE) wine-templates /usr/bin/python3 -m scripts.wine_templates

# Every run of a Windows program under Wine, on every stack that this machine
# offers (winelab, tests/), on as many workers as the cores and memory allow.
wine-tests: $(WINDOWS_BUILDS) wine-templates
	@$(SUITE) wine-tests $(PYTEST) -n auto --ignore=tests/release --junitxml=build/test-results/wine-tests.xml

# The release archive, made as make dist makes it, unpacked, verified and run,
# unsigned and signed, its programs' PE headers read, its version named from
# a clean and a changed work tree, and each program built again elsewhere to
# the same bytes (tests/release): after the Windows builds, beside the Wine
# tests.
release-tests: $(WINDOWS_BUILDS) wine-templates
	@$(SUITE) release-tests $(PYTEST) -n 4 tests/release --junitxml=build/test-results/release-tests.xml

dist:
	@scripts/install-deps.sh dist
	scripts/dist.sh

debian13:
	scripts/debian13-check.sh

run: deps
	$(call BUILD_LOCKED,x86)
	/usr/bin/python3 -m scripts.run build/x86/graylark.exe

fuzz:
	@scripts/install-deps.sh fuzz
	scripts/fuzz.sh

bench:
	@scripts/install-deps.sh bench
	@$(MAKE) --no-print-directory $(WINDOWS_BUILDS)
	/usr/bin/python3 -m scripts.bench

clean:
	rm -rf build
