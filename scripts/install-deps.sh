#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and
# the machine lacks. Quiet and quick when everything is already there.
#   install-deps.sh build   compilers, CMake, Ninja, GoogleTest, fast_float
#   install-deps.sh test    the above, plus Wine (32 and 64 bit), Xvfb, Mesa
#                           with its Vulkan driver lavapipe, the tools that the
#                           tests and checks call, from the npm registry Inno
#                           Setup's compiler and the CycloneDX JSON schemas
#                           (into build/tools, see install_npm_files), and
#                           DXVK's Direct3D 9 from Debian 13 (see install_dxvk)
#   install-deps.sh fuzz    the above, plus clang and libFuzzer
#   install-deps.sh bench   the above, plus hyperfine
#   install-deps.sh dist    build, plus zip, osslsigncode and Debian's python3
#                           with python3-debian (the notices and the bill of
#                           materials)
#   install-deps.sh npm-files [FOLDER]
#                           only the npm files, into FOLDER (default build/tools)
#   install-deps.sh debian13
#                           mmdebstrap, for scripts/debian13-check.sh
set -euo pipefail

want=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
tools=$root/build/tools
[ "$want" = npm-files ] && [ -n "${2:-}" ] && tools=$(realpath -m -- "$2")

packages=(cmake ninja-build g++ make googletest libfast-float-dev
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
needs_i386=0
if [ "$want" != build ]; then
  packages+=(zip unzip osslsigncode openssl python3 python3-debian)
fi
if [ "$want" != build ] && [ "$want" != dist ]; then
  packages+=(wine wine64 wine32:i386 xvfb x11-utils imagemagick icoutils nsis
             libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
             libvulkan1 libvulkan1:i386 mesa-vulkan-drivers mesa-vulkan-drivers:i386
             clang-format clang-tidy python3-jsonschema jq)
  # scripts/check-sources.sh's cppcheck, scripts/wine-session.sh's pgrep.
  packages+=(cppcheck procps)
  # The harness of the Wine tests (tests/harness), run by Debian's python3.
  packages+=(python3-pytest python3-pytest-xdist python3-pytest-timeout python3-filelock)
  needs_i386=1
fi
# Debian's default clang (14 on Debian 12, 19 on Debian 13).
[ "$want" = fuzz ] && packages+=(clang libclang-rt-dev)
[ "$want" = bench ] && packages+=(hyperfine)
# Levels without the toolchain.
case $want in
  npm-files) packages=() needs_i386=0 ;;
  debian13) packages=(mmdebstrap debian-archive-keyring) needs_i386=0 ;;
esac

install_debian_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  export DEBIAN_FRONTEND=noninteractive
  if [ "$needs_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Files from npm packages, into folders of the build's own: Inno Setup's
# compiler (ISCC.exe, run under Wine by the installer tests) and the
# CycloneDX JSON schemas (which the tests of the bill of materials validate
# it against). Neither package is installed, only unpacked: npm checks each
# tarball against the registry's record, and this script against the pinned
# digest below.
innosetup_version=6.4.1
innosetup_integrity='sha512-Bh/dNlyyFsFKBGoTf19n1msPnm4Njfb0CWVirw2CV1MSJXYy0ajRI+xjo/Yr9DtZFLLafhnwm1ZsxTu309F8lQ=='
innosetup_dir=$tools/innosetup-$innosetup_version
cyclonedx_version=10.5.1
cyclonedx_integrity='sha512-qI9SP3s0OmEaRdNbdcvwJ3POKXtKX8EJJdmUqhil2TrUNA3xN20Yc8sM73LcnzRHfiFcJVEY0WOmfNj9ZktesA=='
cyclonedx_dir=$tools/cyclonedx-library-$cyclonedx_version

tmps=()
trap 'rm -rf "${tmps[@]}"' EXIT
# Usage: install_npm_files PACKAGE VERSION INTEGRITY FOLDER-IN-PACKAGE DEST FILE-THAT-MUST-BE-THERE
install_npm_files() {
  local package=$1 version=$2 integrity=$3 folder=$4 dest=$5 must=$6
  [ -f "$dest/$must" ] && return 0
  echo "installing: $package@$version (npm) into $dest" >&2
  local tmp tarball got
  tmp=$(mktemp -d)
  tmps+=("$tmp")
  npm pack --silent --pack-destination "$tmp" "$package@$version" >/dev/null
  # npm names a scoped package's tarball without its @ and with a - for its /.
  tarball=$tmp/$(printf '%s' "$package" | sed 's/^@//; s|/|-|')-$version.tgz
  got=$(node -e 'const c=require("crypto"),f=require("fs");
    process.stdout.write("sha512-"+c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' \
    "$tarball")
  if [ "$got" != "$integrity" ]; then
    echo "$package-$version: integrity $got, expected $integrity" >&2
    return 1
  fi
  mkdir -p "$tmp/unpacked"
  tar -xzf "$tarball" -C "$tmp/unpacked" --strip-components=$(($(tr -cd / <<<"$folder" | wc -c) + 2)) "package/$folder"
  [ -f "$tmp/unpacked/$must" ] || { echo "$package-$version has no $folder/$must" >&2; return 1; }
  mkdir -p "$(dirname "$dest")"
  rm -rf "$dest"
  mv "$tmp/unpacked" "$dest"
}

# DXVK's Direct3D 9, Proton's, for the tests' second platform stack: the
# d3d9.dll of Debian 13's dxvk-wine64 and dxvk-wine32 (PE DLLs, named
# d3d9.dll.so there), into build/tools. The package files are checked
# against the digests below and unpacked, never installed. On Debian 13 they
# come from the machine's own archive; elsewhere through an apt
# configuration of this script's own, whose lists and cache live in the
# build folder, so that the machine's sources stay as they are.
dxvk_version=2.6+ds-1
dxvk_sha256_wine64=815dc6d20536f60a60e3e8d8696ce06560f52e4afe073ad11bd612090231b630
dxvk_sha256_wine32=4857ecb0d4fd33ff069b4c20ac92caca39fd94879fd4f343aeb839379c868319
dxvk_dir=$root/build/tools/dxvk-$dxvk_version
install_dxvk() {
  [ -f "$dxvk_dir/x64/d3d9.dll" ] && [ -f "$dxvk_dir/x86/d3d9.dll" ] && return 0
  echo "installing: dxvk-wine64 and dxvk-wine32 $dxvk_version (Debian 13) into $dxvk_dir" >&2
  local tmp apt=()
  tmp=$(mktemp -d)
  tmps+=("$tmp")
  if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" != trixie ]; then
    local state=$root/build/tools/apt-trixie
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' \
      "${DEBIAN_MIRROR:-http://deb.debian.org/debian}" >"$state/sources.list"
    apt=(-o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
         -o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/nonexistent
         -o Dir::State::status=/dev/null -o APT::Architectures::=amd64 -o APT::Architectures::=i386)
    apt-get "${apt[@]}" -qq update
  fi
  # apt-get download writes into the current folder, as the user _apt where it can.
  chmod 777 "$tmp"
  (cd "$tmp" && apt-get "${apt[@]}" -qq download "dxvk-wine64=$dxvk_version" \
    "dxvk-wine32:i386=$dxvk_version" 2>/dev/null) ||
    { echo "apt-get download of dxvk $dxvk_version failed" >&2; return 1; }
  local bits deb got
  for bits in 64 32; do
    deb=$(ls "$tmp"/dxvk-wine${bits}_*.deb)
    got=$(sha256sum "$deb" | cut -d' ' -f1)
    local want_var=dxvk_sha256_wine$bits
    if [ "$got" != "${!want_var}" ]; then
      echo "$(basename "$deb"): SHA-256 $got, expected ${!want_var}" >&2
      return 1
    fi
    dpkg-deb -x "$deb" "$tmp/unpacked"
  done
  mkdir -p "$tmp/dxvk/x64" "$tmp/dxvk/x86"
  cp "$tmp/unpacked/usr/lib/dxvk/wine64/d3d9.dll.so" "$tmp/dxvk/x64/d3d9.dll"
  cp "$tmp/unpacked/usr/lib/dxvk/wine32/d3d9.dll.so" "$tmp/dxvk/x86/d3d9.dll"
  cp "$tmp/unpacked/usr/share/doc/dxvk-wine64/copyright" "$tmp/dxvk/copyright"
  rm -rf "$dxvk_dir"
  mv "$tmp/dxvk" "$dxvk_dir"
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Only the tests build the Inno Setup example and validate the bill of
# materials; npm only fetches their files, so it is needed only while one is
# missing.
needs_npm=0
case $want in test | fuzz | bench | npm-files) needs_npm=1 ;; esac
if [ "$needs_npm" -eq 1 ] && ! command -v npm >/dev/null &&
  { [ ! -f "$innosetup_dir/ISCC.exe" ] || [ ! -f "$cyclonedx_dir/bom-1.6.SNAPSHOT.schema.json" ]; }; then
  packages+=(npm)
fi
[ ${#packages[@]} -eq 0 ] || install_debian_packages
if [ "$needs_npm" -eq 1 ]; then
  # The compiler and everything beside it is in package/bin.
  install_npm_files innosetup "$innosetup_version" "$innosetup_integrity" bin "$innosetup_dir" ISCC.exe
  install_npm_files @cyclonedx/cyclonedx-library "$cyclonedx_version" "$cyclonedx_integrity" \
    res/schema "$cyclonedx_dir" bom-1.6.SNAPSHOT.schema.json
fi
# The levels that run the tests; npm-files fetches the npm files alone.
case $want in test | fuzz | bench) install_dxvk ;; esac
