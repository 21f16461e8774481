# make test: installs what is missing, builds everything, runs every suite.
# make run:  installs what is missing, builds the x86 program, runs it.
# make fuzz: runs each fuzzer for FUZZ_SECONDS (default 180).
# make bench: times the program against Wine's own floor and dxdiag.
# make dist:  the release archive build/dist/graylark-<version>.zip; signed
#             with SIGN_PKCS12=<file> SIGN_PASSWORD_FILE=<file>.
# make debian13: as root, make test and make dist of the current commit in a
#             fresh Debian 13 root (scripts/debian13-check.sh).
PRESETS_WINDOWS := x86 x64
WINDOWS_SUITES := $(addprefix windows-,$(PRESETS_WINDOWS))
RELEASE_SUITES := release-dist release-pe-headers release-version release-sign
# Every suite runs, whatever became of the ones before it; the run then names
# each suite that failed.
SUITES := native checks $(WINDOWS_SUITES) wine-tests $(RELEASE_SUITES)

.PHONY: test run fuzz bench dist debian13 deps native native-build checks windows $(WINDOWS_SUITES) wine-tests \
        release-tests $(RELEASE_SUITES) clean

test: deps
	@MAKE="$(MAKE)" scripts/test-suites.sh $(SUITES)

deps:
	@scripts/install-deps.sh test

native-build:
	cmake --preset native
	cmake --build --preset native

native: native-build
	ctest --preset native

# Formatting and static analysis of the project's own sources.
checks: native-build
	scripts/check-sources.sh

# The Windows builds and their tests, each in one Wine session (one display,
# one wineserver) so that the tests share a warm prefix.
windows: $(WINDOWS_SUITES)

$(WINDOWS_SUITES): windows-%:
	cmake --preset $*
	cmake --build --preset $*
	scripts/wine-session.sh ctest --preset $*

# Every run of a Windows program under Wine, on every stack that this machine
# offers (tests/harness), on as many workers as the cores and memory allow.
PYTEST := /usr/bin/python3 -m pytest
wine-tests:
	$(PYTEST) -n auto

# The release archive, made as make dist makes it, unpacked, verified and run,
# unsigned and signed, its programs' PE headers read, and its version named
# from a clean and a changed work tree; after the Windows builds, since it
# holds both programs.
release-tests: $(RELEASE_SUITES)

release-dist:
	scripts/wine-session.sh bash tests/release/dist_test.sh

release-pe-headers:
	bash tests/release/pe_headers_test.sh

release-version:
	bash tests/release/version_test.sh

release-sign:
	scripts/wine-session.sh bash tests/release/sign_test.sh

dist:
	@scripts/install-deps.sh dist
	scripts/dist.sh

debian13:
	scripts/debian13-check.sh

run: deps
	cmake --preset x86
	cmake --build --preset x86 --target graylark e2e_launch e2e_msgbox
	scripts/run.sh build/x86/graylark.exe

fuzz:
	@scripts/install-deps.sh fuzz
	scripts/fuzz.sh

bench:
	@scripts/install-deps.sh bench
	scripts/bench.sh

clean:
	rm -rf build
