#!/usr/bin/env bash
# make dist: the release archive build/dist/graylark-<version>.zip, with the
# x86 and x64 graylark.exe as the presets build them, the examples, a short
# README.txt and SHA256SUMS, which `sha256sum -c` reads. The version comes
# from `git describe --tags --always --dirty`.
#
# The archive is the same bytes for the same commit, too: its files carry
# the commit's time, in a fixed order, without the owner or the permissions
# of the machine that made it.
#
#   DIST_DIR   where the archive goes (default build/dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dist_dir=${DIST_DIR:-$root/build/dist}
version=$(git describe --tags --always --dirty)
commit=$(git rev-parse HEAD)
commit_time=$(git log -1 --format=%ct HEAD)

for preset in x86 x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target graylark >/dev/null
done

name=graylark-$version
stage=$dist_dir/$name
archive=$dist_dir/$name.zip
rm -rf "$stage" "$archive"
mkdir -p "$stage/x86" "$stage/x64"
cp build/x86/graylark.exe "$stage/x86/graylark.exe"
cp build/x64/graylark.exe "$stage/x64/graylark.exe"

# The examples as they are in the work tree, without git's own files.
git ls-files -z --cached --others --exclude-standard examples |
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && [[ ${f##*/} != .git* ]] && printf '%s\0' "$f"
  done | xargs -0 cp --parents -t "$stage"

# README.txt in Windows line endings, for Notepad.
sed -e "s/@VERSION@/$version/g" -e "s/@COMMIT@/$commit/g" -e 's/$/\r/' \
  release/README.txt >"$stage/README.txt"

# Every other file, in a fixed order, into SHA256SUMS.
(
  cd "$stage"
  find . -type f | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum >../SHA256SUMS.tmp
  mv ../SHA256SUMS.tmp SHA256SUMS
)

(
  cd "$stage"
  find . -type f -exec chmod 644 {} +
  find . -exec touch -h -d "@$commit_time" {} +
  find . -type f | sed 's|^\./||' | LC_ALL=C sort |
    TZ=UTC zip -q -X -D "$archive" -@
)

echo "$archive"
(cd "$stage" && sha256sum x86/graylark.exe x64/graylark.exe)
