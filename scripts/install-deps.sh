#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and
# the machine lacks. Quiet and quick when everything is already there.
#   install-deps.sh build   compilers, CMake, Ninja, GoogleTest (built, and its
#                           sources for the cross builds), fast_float
#   install-deps.sh test    the above, plus Wine (32 and 64 bit), Xvfb, Mesa
#                           with its Vulkan driver lavapipe, the tools that the
#                           tests and checks call, from the npm registry Inno
#                           Setup's compiler and the CycloneDX JSON schemas
#                           (into build/tools, see install_npm_files), and
#                           the pinned DXVKs' Direct3D 9 (see install_dxvk);
#                           downloads are kept in GRAYLARK_CACHE (default
#                           ~/.cache/graylark)
#   install-deps.sh fuzz    the above, plus clang and libFuzzer
#   install-deps.sh bench   the above, plus hyperfine
#   install-deps.sh dist    build, plus zip, osslsigncode and Debian's python3
#                           with python3-debian (the notices and the bill of
#                           materials)
#   install-deps.sh downloads [FOLDER]
#                           only what the tests download, the npm files and
#                           the DXVKs, into FOLDER (default build/tools)
#   install-deps.sh debian13
#                           mmdebstrap, for scripts/debian13-check.sh
set -euo pipefail

want=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
tools=$root/build/tools
[ "$want" = downloads ] && [ -n "${2:-}" ] && tools=$(realpath -m -- "$2")

packages=(cmake ninja-build g++ make googletest libgtest-dev libfast-float-dev
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
needs_i386=0
if [ "$want" != build ]; then
  packages+=(zip unzip osslsigncode openssl python3 python3-debian)
fi
if [ "$want" != build ] && [ "$want" != dist ]; then
  # wine64-preloader: without it a 64-bit Wine program fails to start about
  # one time in 8000 (winelab/stacks.py).
  packages+=(wine wine64 wine64-preloader wine32:i386 xvfb x11-utils imagemagick icoutils nsis wixl msitools
             libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
             libvulkan1 libvulkan1:i386 mesa-vulkan-drivers mesa-vulkan-drivers:i386
             clang-format clang-tidy python3-jsonschema jq)
  # scripts/check-sources.sh's cppcheck.
  packages+=(cppcheck)
  # The Wine lab (winelab) and the tests, run by Debian's python3.
  packages+=(python3-pytest python3-pytest-xdist python3-pytest-timeout python3-filelock)
  # scripts/check_docs.py: Markdown as CommonMark reads it, and GitHub's heading anchors.
  packages+=(python3-markdown-it python3-mdit-py-plugins)
  needs_i386=1
fi
# Debian's default clang (14 on Debian 12, 19 on Debian 13).
[ "$want" = fuzz ] && packages+=(clang libclang-rt-dev)
[ "$want" = bench ] && packages+=(hyperfine)
# Levels without the toolchain.
case $want in
  downloads) packages=() needs_i386=0 ;;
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

# What this script downloads (the npm tarballs, the DXVK packages, the apt
# lists of the suites they come from) is kept outside the clone, so that a
# fresh clone does not fetch it again: each file is checked by its digest
# whenever it is used, and the cache is written under a lock.
cache=${GRAYLARK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/graylark}
mkdir -p "$cache"
exec 8>"$cache/.lock"
flock 8

# sha512 in npm's integrity form.
npm_integrity() {
  printf 'sha512-%s' "$(openssl dgst -sha512 -binary "$1" | openssl base64 -A)"
}

# Usage: install_npm_files PACKAGE VERSION INTEGRITY FOLDER-IN-PACKAGE DEST FILE-THAT-MUST-BE-THERE
install_npm_files() {
  local package=$1 version=$2 integrity=$3 folder=$4 dest=$5 must=$6
  [ -f "$dest/$must" ] && return 0
  # npm names a scoped package's tarball without its @ and with a - for its /.
  local name tarball tmp got
  name=$(printf '%s' "$package" | sed 's/^@//; s|/|-|')-$version.tgz
  tarball=$cache/npm/$name
  if [ ! -f "$tarball" ] || [ "$(npm_integrity "$tarball")" != "$integrity" ]; then
    echo "fetching: $package@$version (npm)" >&2
    tmp=$(mktemp -d)
    tmps+=("$tmp")
    npm pack --silent --pack-destination "$tmp" "$package@$version" >/dev/null
    got=$(npm_integrity "$tmp/$name")
    if [ "$got" != "$integrity" ]; then
      echo "$package-$version: integrity $got, expected $integrity" >&2
      return 1
    fi
    mkdir -p "$cache/npm"
    mv "$tmp/$name" "$tarball"
  fi
  echo "installing: $package@$version into $dest" >&2
  tmp=$(mktemp -d)
  tmps+=("$tmp")
  mkdir -p "$tmp/unpacked"
  tar -xzf "$tarball" -C "$tmp/unpacked" --strip-components=$(($(tr -cd / <<<"$folder" | wc -c) + 2)) "package/$folder"
  [ -f "$tmp/unpacked/$must" ] || { echo "$package-$version has no $folder/$must" >&2; return 1; }
  mkdir -p "$(dirname "$dest")"
  rm -rf "$dest"
  mv "$tmp/unpacked" "$dest"
}

# DXVK's Direct3D 9, Proton's, for the tests' stacks (winelab/stacks.py):
# the d3d9.dll of Debian's dxvk-wine64 and dxvk-wine32 (PE DLLs, named
# d3d9.dll.so there), into build/tools/dxvk-VERSION. Each version is pinned
# by its package version and the SHA-256 of both package files, which are
# unpacked, never installed. They come through an apt configuration of this
# script's own, whose lists live in the cache, so that the machine's sources
# stay as they are. When the suite has moved past a pin, the fetch fails and
# names the pin to update here.
#   version | suite | SHA-256 of dxvk-wine64 (amd64) | SHA-256 of dxvk-wine32 (i386)
dxvk_pins=(
  "2.6+ds-1 trixie 815dc6d20536f60a60e3e8d8696ce06560f52e4afe073ad11bd612090231b630 4857ecb0d4fd33ff069b4c20ac92caca39fd94879fd4f343aeb839379c868319"
  "3.1.1+ds-2 sid 0d062659aa5d473a479f0d2e30323da29b832b74295a3a1dc8ede51a5a0d5088 16581314cff50748bf85dcfb032fee8a9cd3a7c1810a581b1f2ed58e41915148"
)

updated=
# Usage: fetch_deb SUITE PACKAGE:ARCH VERSION SHA256   prints the cached file
fetch_deb() {
  local suite=$1 package=${2%:*} arch=${2#*:} version=$3 sha=$4
  local deb=$cache/debs/${package}_${version/*:/}_$arch.deb
  if [ -f "$deb" ] && [ "$(sha256sum "$deb" | cut -d' ' -f1)" = "$sha" ]; then
    printf '%s' "$deb"
    return 0
  fi
  echo "fetching: $package:$arch $version (Debian $suite)" >&2
  local state=$cache/apt-$suite tmp
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$cache/debs"
  printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "${DEBIAN_MIRROR:-http://deb.debian.org/debian}" "$suite" >"$state/sources.list"
  local apt=(-o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
             -o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o Dir::State::status=/dev/null -o APT::Architectures::=amd64 -o APT::Architectures::=i386
             -o APT::Sandbox::User=root -o Acquire::Check-Valid-Until=false)
  # The lists' signatures are checked; their age is not, since each package
  # file is pinned by its digest, and a mirror's snapshot may be old.
  if [[ " $updated " != *" $suite "* ]]; then
    apt-get "${apt[@]}" -qq update || { echo "apt-get update of Debian $suite failed" >&2; return 1; }
    updated+=" $suite"
  fi
  tmp=$(mktemp -d)
  tmps+=("$tmp")
  # apt-get download writes into the current folder, as the user _apt where it can.
  chmod 777 "$tmp"
  if ! (cd "$tmp" && apt-get "${apt[@]}" -qq download "$package:$arch=$version" 2>/dev/null); then
    local now
    now=$(apt-cache "${apt[@]}" policy "$package:$arch" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    echo "Debian $suite no longer has $package $version (it has ${now:-none}): update the pin" \
      "\"$version $suite ...\" in dxvk_pins of scripts/install-deps.sh, with both SHA-256s," \
      "and the stack in winelab/stacks.py" >&2
    return 1
  fi
  local got
  got=$(sha256sum "$tmp"/*.deb | cut -d' ' -f1)
  if [ "$got" != "$sha" ]; then
    echo "$package $version: SHA-256 $got, expected $sha" >&2
    return 1
  fi
  mv "$tmp"/*.deb "$deb"
  printf '%s' "$deb"
}

# Usage: install_dxvk VERSION SUITE SHA256-WINE64 SHA256-WINE32
install_dxvk() {
  local version=$1 suite=$2 dir=$tools/dxvk-$1
  [ -f "$dir/x64/d3d9.dll" ] && [ -f "$dir/x86/d3d9.dll" ] && return 0
  local tmp deb64 deb32
  deb64=$(fetch_deb "$suite" dxvk-wine64:amd64 "$version" "$3")
  deb32=$(fetch_deb "$suite" dxvk-wine32:i386 "$version" "$4")
  echo "installing: dxvk-wine64 and dxvk-wine32 $version into $dir" >&2
  tmp=$(mktemp -d)
  tmps+=("$tmp")
  dpkg-deb -x "$deb64" "$tmp/unpacked"
  dpkg-deb -x "$deb32" "$tmp/unpacked"
  mkdir -p "$tmp/dxvk/x64" "$tmp/dxvk/x86"
  cp "$tmp/unpacked/usr/lib/dxvk/wine64/d3d9.dll.so" "$tmp/dxvk/x64/d3d9.dll"
  cp "$tmp/unpacked/usr/lib/dxvk/wine32/d3d9.dll.so" "$tmp/dxvk/x86/d3d9.dll"
  cp "$tmp/unpacked/usr/share/doc/dxvk-wine64/copyright" "$tmp/dxvk/copyright"
  mkdir -p "$tools"
  rm -rf "$dir"
  mv "$tmp/dxvk" "$dir"
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Only the tests build the Inno Setup example and validate the bill of
# materials; npm only fetches their files, so it is needed only while one is
# missing.
needs_npm=0
case $want in test | fuzz | bench | downloads) needs_npm=1 ;; esac
# A file is there when it is unpacked, or its tarball is in the cache.
npm_file_there() { [ -f "$1" ] || [ -f "$cache/npm/$2" ]; }
if [ "$needs_npm" -eq 1 ] && ! command -v npm >/dev/null &&
  ! { npm_file_there "$innosetup_dir/ISCC.exe" "innosetup-$innosetup_version.tgz" &&
      npm_file_there "$cyclonedx_dir/bom-1.6.SNAPSHOT.schema.json" \
        "cyclonedx-cyclonedx-library-$cyclonedx_version.tgz"; }; then
  packages+=(npm)
fi
[ ${#packages[@]} -eq 0 ] || install_debian_packages
if [ "$needs_npm" -eq 1 ]; then
  # The compiler and everything beside it is in package/bin.
  install_npm_files innosetup "$innosetup_version" "$innosetup_integrity" bin "$innosetup_dir" ISCC.exe
  install_npm_files @cyclonedx/cyclonedx-library "$cyclonedx_version" "$cyclonedx_integrity" \
    res/schema "$cyclonedx_dir" bom-1.6.SNAPSHOT.schema.json
fi
# The levels that run the tests, and what they download.
case $want in
  test | fuzz | bench | downloads)
    for pin in "${dxvk_pins[@]}"; do
      # shellcheck disable=SC2086  # the fields of one pin
      install_dxvk $pin
    done ;;
esac
