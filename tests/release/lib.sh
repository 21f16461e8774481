# shellcheck shell=bash
# Shared by the tests of the release archive: the end-to-end machinery (the
# launcher, the tally, a Wine session of its own when none runs) with its
# folders set for them, and the runs of the programs that an archive holds.
# They need both presets built (the Makefile runs them after both).
#
# Environment (all optional):
#   RELEASE_SCRATCH  a folder that the tests may fill (build/release-tests)
release_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export E2E_BIN=${E2E_BIN:-$release_root/build/x86/tests/e2e}
export RELEASE_SCRATCH=${RELEASE_SCRATCH:-$release_root/build/release-tests}
export E2E_SCRATCH=$RELEASE_SCRATCH/e2e-$(basename "$0" .sh)
# shellcheck source=../e2e/lib.sh
source "$release_root/tests/e2e/lib.sh"

# The version that make dist must give the work tree: VERSION, with -dirty
# when the tree is not its commit (as git describe says, or with a file in
# examples/, which goes into the archive, that git does not track).
release_version() {
  local version
  version=$(tr -d '[:space:]' <"$release_root/VERSION")
  if [[ $(git -C "$release_root" describe --always --dirty) == *-dirty ]] ||
    [ -n "$(git -C "$release_root" ls-files --others --exclude-standard examples)" ]; then
    version+=-dirty
  fi
  printf '%s' "$version"
}

# Runs both programs of an unpacked archive with /s: 0 on the real platform,
# and 0xC0 with shader model 2 (DXVK's, which every supported Wine can
# emulate), so that a program that always says 0 fails.
# Usage: check_archive_verdicts FOLDER LABEL
check_archive_verdicts() {
  local arch exe
  for arch in x86 x64; do
    exe=$(winpath "$1/$arch/graylark.exe")
    begin_case "$2 $arch/graylark.exe /s: 0 on the real platform"
    run_program none - "$exe /s"
    check_run 00000000
    end_case
    begin_case "$2 $arch/graylark.exe /s: 0xC0 with shader model 2"
    stack_run_settings dxvk DXVK_CONFIG=d3d9.shaderModel=2
    run_program none - "$exe /s" "${run_settings[@]}"
    check_run 000000C0
    end_case
  done
}

# The notices and the bill of materials: Debian's python3 (it has Debian's
# jsonschema, which another python3 on PATH may lack), the CycloneDX schemas
# that install-deps.sh unpacks, and the components that the links hold, as
# scripts/third_party.py finds them for make dist.
release_python=/usr/bin/python3
cyclonedx_schemas=$release_root/build/tools/cyclonedx-library-$(sed -n 's/^cyclonedx_version=//p' "$release_root/scripts/install-deps.sh")

# Writes the components of both links, one line each (arch, component,
# package, version, SPDX expression), to FILE.
# Usage: link_components FILE
link_components() {
  "$release_python" "$release_root/scripts/third_party.py" attribute --root "$release_root" \
    --link x86="$release_root/build/x86" --link x64="$release_root/build/x64" >"$1"
}

# Checks the bill of materials of an unpacked archive: the schema, the
# required fields, the components of the links, and the digests of the
# programs beside it. Problems go to OUT; the status says whether any.
# Usage: check_sbom UNPACKED SBOM COMPONENTS OUT
check_sbom() {
  "$release_python" "$release_root/tests/release/check_sbom.py" --schemas "$cyclonedx_schemas" \
    --unpacked "$1" --version "$(release_version)" \
    --time "$(cd "$release_root" && git log -1 --format=%ct HEAD)" --components "$3" "$2" >"$4" 2>&1
}
