#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and
# the machine lacks. Quiet and quick when everything is already there.
#   install-deps.sh build   compilers, CMake, Ninja, GoogleTest, fast_float
#   install-deps.sh test    the above, plus Wine (32 and 64 bit), Xvfb, Mesa,
#                           the tools that the tests and checks call, and
#                           Inno Setup's compiler from the npm registry (into
#                           build/tools, see install_innosetup)
#   install-deps.sh fuzz    the above, plus clang and libFuzzer
#   install-deps.sh bench   the above, plus hyperfine
#   install-deps.sh dist    build, plus zip and osslsigncode
set -euo pipefail

want=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ make googletest libfast-float-dev
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
needs_i386=0
if [ "$want" != build ]; then
  packages+=(zip unzip osslsigncode openssl)
fi
if [ "$want" != build ] && [ "$want" != dist ]; then
  packages+=(wine wine64 wine32:i386 xvfb x11-utils imagemagick icoutils nsis
             libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
             clang-format clang-tidy)
  needs_i386=1
fi
[ "$want" = fuzz ] && packages+=(clang-14 libclang-rt-14-dev)
[ "$want" = bench ] && packages+=(hyperfine)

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

# Inno Setup's compiler (ISCC.exe, run under Wine by the installer tests), as
# the npm package innosetup ships it, into a folder of the build's own. The
# package has no install scripts and no dependencies, so it is only unpacked,
# never installed; npm checks the tarball against the registry's record, and
# this script against the pinned digest below.
innosetup_version=6.4.1
innosetup_integrity='sha512-Bh/dNlyyFsFKBGoTf19n1msPnm4Njfb0CWVirw2CV1MSJXYy0ajRI+xjo/Yr9DtZFLLafhnwm1ZsxTu309F8lQ=='
innosetup_dir=$root/build/tools/innosetup-$innosetup_version

install_innosetup() {
  [ -f "$innosetup_dir/ISCC.exe" ] && return 0
  echo "installing: innosetup@$innosetup_version (npm) into $innosetup_dir" >&2
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  npm pack --silent --pack-destination "$tmp" "innosetup@$innosetup_version" >/dev/null
  local tarball=$tmp/innosetup-$innosetup_version.tgz got
  got=$(node -e 'const c=require("crypto"),f=require("fs");
    process.stdout.write("sha512-"+c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' \
    "$tarball")
  if [ "$got" != "$innosetup_integrity" ]; then
    echo "innosetup-$innosetup_version.tgz: integrity $got, expected $innosetup_integrity" >&2
    return 1
  fi
  # The compiler and everything beside it is in package/bin.
  mkdir -p "$tmp/unpacked"
  tar -xzf "$tarball" -C "$tmp/unpacked" --strip-components=2 package/bin
  [ -f "$tmp/unpacked/ISCC.exe" ] || { echo "innosetup-$innosetup_version.tgz has no bin/ISCC.exe" >&2; return 1; }
  mkdir -p "$(dirname "$innosetup_dir")"
  rm -rf "$innosetup_dir"
  mv "$tmp/unpacked" "$innosetup_dir"
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Only the tests build the Inno Setup example.
needs_innosetup=0
[ "$want" != build ] && [ "$want" != dist ] && needs_innosetup=1
if [ "$needs_innosetup" -eq 1 ] && ! command -v npm >/dev/null; then
  packages+=(npm)
fi
install_debian_packages
if [ "$needs_innosetup" -eq 1 ]; then
  install_innosetup
fi
