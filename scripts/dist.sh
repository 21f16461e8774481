#!/usr/bin/env bash
# make dist: the release archive build/dist/graylark-<version>.zip, with the
# x86 and x64 graylark.exe and the x86 graylark_msi.dll (the Windows
# Installer custom action) as the presets build them, the examples, a short
# README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt and the bill of materials
# graylark-<version>.cdx.json (both made from the links' maps by
# scripts/third_party.py), and SHA256SUMS, which `sha256sum -c` reads.
#
# The version is the one in VERSION; README.txt names it and the commit. A
# work tree that is not exactly its commit makes VERSION-dirty, and
# README.txt says that a build of the commit gives other bytes: dirty when
# a tracked file differs from the commit (as `git describe --dirty` says),
# or when examples/, which is copied as it is in the work tree, holds a file
# that git does not track.
#
# The archive is the same bytes for the same commit, too: its files carry
# the commit's time, in a fixed order, without the owner or the permissions
# of the machine that made it.
#
# Signing, with a publisher's own certificate (osslsigncode, SHA-256):
#   SIGN_PKCS12         the certificate and its key, a PKCS#12 file
#   SIGN_PASSWORD_FILE  the file that holds its password; the password is
#                       read from there only, never passed on a command line
#   SIGN_URL            optional: the publisher's address in the signature
#   SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service
# Every program is signed, the DLL too. A signed archive also holds
# UNSIGNED-SHA256SUMS: the digests of the programs without their
# signatures, which a rebuild of the commit gives.
#
#   DIST_DIR   where the archive goes (default build/dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Files named relative to where the script was started.
for file in SIGN_PKCS12 SIGN_PASSWORD_FILE DIST_DIR; do
  [ -n "${!file:-}" ] && printf -v "$file" '%s' "$(realpath -m -- "${!file}")"
done
cd "$root"

dist_dir=${DIST_DIR:-$root/build/dist}
version=$(tr -d '[:space:]' <VERSION)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.]+)?$ ]] ||
  { echo "dist: VERSION holds '$version', not a version such as 1.0.0" >&2; exit 1; }
commit=$(git rev-parse HEAD)
dirty=0
git update-index -q --refresh >/dev/null || true
if ! git diff-index --quiet HEAD -- ||
  [ -n "$(git ls-files --others --exclude-standard examples)" ]; then
  dirty=1
  version+=-dirty
fi
commit_time=$(git log -1 --format=%ct HEAD)

# A build folder is built by one process at a time: make test's builds and
# every other caller take the same lock.
# The programs that the archive ships, each ARCH/FILE as build/ARCH holds it,
# built by its target (FILE without its extension).
programs=(x86/graylark.exe x64/graylark.exe x86/graylark_msi.dll)
mkdir -p "$root/build"
for preset in x86 x64; do
  targets=()
  for program in "${programs[@]}"; do
    if [ "${program%%/*}" = "$preset" ]; then file=${program#*/}; targets+=("${file%.*}"); fi
  done
  flock "$root/build/$preset.lock" sh -c 'preset=$1; shift; cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --target "$@" >/dev/null' sh "$preset" "${targets[@]}"
done

signed=0
if [ -n "${SIGN_PKCS12:-}" ]; then
  [ -r "$SIGN_PKCS12" ] || { echo "dist: cannot read SIGN_PKCS12 ($SIGN_PKCS12)" >&2; exit 1; }
  [ -n "${SIGN_PASSWORD_FILE:-}" ] && [ -r "$SIGN_PASSWORD_FILE" ] ||
    { echo "dist: SIGN_PKCS12 needs SIGN_PASSWORD_FILE, a readable file with its password" >&2; exit 1; }
  signed=1
fi

name=graylark-$version
stage=$dist_dir/$name
archive=$dist_dir/$name.zip
rm -rf "$stage" "$archive"
mkdir -p "$stage/x86" "$stage/x64"

if [ "$signed" = 1 ]; then
  sign_options=(-pkcs12 "$SIGN_PKCS12" -readpass "$SIGN_PASSWORD_FILE" -h sha256
                -n "Graylark, the Norvane Graphics System Diagnostic Tool")
  [ -n "${SIGN_URL:-}" ] && sign_options+=(-i "$SIGN_URL")
  [ -n "${SIGN_TIMESTAMP_URL:-}" ] && sign_options+=(-ts "$SIGN_TIMESTAMP_URL")
  for program in "${programs[@]}"; do
    if ! log=$(osslsigncode sign "${sign_options[@]}" -in "build/$program" -out "$stage/$program" 2>&1); then
      echo "dist: signing $program failed:" >&2
      printf '%s\n' "$log" >&2
      rm -rf "$stage"
      exit 1
    fi
  done
  (cd build && sha256sum "${programs[@]}") >"$stage/UNSIGNED-SHA256SUMS"
else
  for program in "${programs[@]}"; do cp "build/$program" "$stage/$program"; done
fi

# The examples as they are in the work tree, without git's own files.
git ls-files -z --cached --others --exclude-standard examples |
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && [[ ${f##*/} != .git* ]] && printf '%s\0' "$f"
  done | xargs -0 cp --parents -t "$stage"

# README.txt and LICENSE.txt in Windows line endings, for Notepad;
# README.txt with the sections that fit a signed or an unsigned archive, and
# a dirty work tree.
if [ "$signed" = 1 ]; then drop=(UNSIGNED); else drop=(SIGNED); fi
[ "$dirty" = 1 ] || drop+=(DIRTY)
sed -e "$(printf '/^@%s@$/,/^@END@$/d;' "${drop[@]}")" -e '/^@\(SIGNED\|UNSIGNED\|DIRTY\|END\)@$/d' \
  -e "s/@VERSION@/$version/g" -e "s/@COMMIT@/$commit/g" -e 's/$/\r/' \
  release/README.txt >"$stage/README.txt"
sed -e 's/$/\r/' LICENSE >"$stage/LICENSE.txt"

# The notices of the third-party code that each link put into its program,
# and the bill of materials, with the digests of the programs as shipped
# (signed or not): so after signing. Debian's own python3, whichever python3
# comes first on PATH.
links=()
for program in "${programs[@]}"; do links+=(--link "$program=$root/build/${program%%/*}"); done
if ! /usr/bin/python3 scripts/third_party.py release --root "$root" "${links[@]}" --stage "$stage" \
  --version "$version" --time "$commit_time" \
  --creator-name "$(git log -1 --format=%cn HEAD)" --creator-email "$(git log -1 --format=%ce HEAD)"; then
  echo "dist: the notices and the bill of materials could not be made" >&2
  rm -rf "$stage"
  exit 1
fi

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
(cd "$stage" && sha256sum "${programs[@]}")
if [ "$signed" = 1 ]; then
  echo "signed; the digests without the signatures are in UNSIGNED-SHA256SUMS"
else
  echo "unsigned: give SIGN_PKCS12 and SIGN_PASSWORD_FILE to sign"
fi
