#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and
# the machine lacks. Quiet and quick when everything is already there.
#   install-deps.sh build   compilers, CMake, Ninja, GoogleTest, fast_float
#   install-deps.sh test    the above, plus Wine (32 and 64 bit), Xvfb, Mesa,
#                           and the tools that the tests and checks call
#   install-deps.sh fuzz    the above, plus clang and libFuzzer
#   install-deps.sh bench   the above, plus hyperfine
set -euo pipefail

want=${1:-build}

packages=(cmake ninja-build g++ make googletest libfast-float-dev
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
needs_i386=0
if [ "$want" != build ]; then
  packages+=(wine wine64 wine32:i386 xvfb x11-utils imagemagick icoutils nsis
             libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
             clang-format clang-tidy)
  needs_i386=1
fi
[ "$want" = fuzz ] && packages+=(clang-14 libclang-rt-14-dev)
[ "$want" = bench ] && packages+=(hyperfine)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ "$needs_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
