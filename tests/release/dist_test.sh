#!/usr/bin/env bash
# The release archive, made as `make dist` makes it, then taken apart as a
# user would: unpacked, checked against its SHA256SUMS, and run under Wine.
# It needs both presets built (the Makefile runs it after them).
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
root=$release_root
need_wine_session "$@"

rm -rf "$RELEASE_SCRATCH/dist" "$RELEASE_SCRATCH/again" "$RELEASE_SCRATCH/unpacked"
mkdir -p "$RELEASE_SCRATCH"

# --- make dist ------------------------------------------------------------------
begin_case "make dist prints the archive's path and the digests of both programs"
DIST_DIR=$RELEASE_SCRATCH/dist "$root/scripts/dist.sh" >"$case_dir/dist.out" 2>"$case_dir/dist.err" ||
  problem "scripts/dist.sh failed:" "$(cat "$case_dir/dist.err")"
archive=$(head -1 "$case_dir/dist.out")
version=$(release_version)
[ "$archive" = "$RELEASE_SCRATCH/dist/graylark-$version.zip" ] ||
  problem "first line '$archive', expected the archive graylark-$version.zip"
[ -f "$archive" ] || problem "no archive at '$archive'"
(cd "$root/build" && sha256sum x86/graylark.exe x64/graylark.exe) >"$case_dir/expected-digests"
sed -n 2,3p "$case_dir/dist.out" >"$case_dir/digests"
if ! d=$(diff -u --label "the builds' digests" --label printed "$case_dir/expected-digests" "$case_dir/digests"); then
  problem "digests differ:" "$d"
fi
sed -n 4p "$case_dir/dist.out" | grep -q '^unsigned' || problem "make dist does not say that the archive is unsigned"
end_case

unpacked=$RELEASE_SCRATCH/unpacked
mkdir -p "$unpacked"
unzip -q "$archive" -d "$unpacked" 2>/dev/null || true

begin_case "the archive holds both programs, the examples, README.txt, LICENSE.txt, the notices, the bill of materials and SHA256SUMS"
{
  printf '%s\n' README.txt LICENSE.txt SHA256SUMS x86/graylark.exe x64/graylark.exe \
    THIRD-PARTY-NOTICES.txt "graylark-$version.cdx.json"
  (cd "$root" && git ls-files --cached --others --exclude-standard examples) | grep -v '/\.git[^/]*$'
} | LC_ALL=C sort >"$case_dir/expected.txt"
listed=$RELEASE_SCRATCH/listed.txt
unzip -Z1 "$archive" 2>/dev/null | LC_ALL=C sort >"$listed"
if ! d=$(diff -u --label expected --label archive "$case_dir/expected.txt" "$listed"); then
  problem "entries differ:" "$d"
fi
end_case

begin_case "README.txt names the version and the commit, and says the programs are unsigned"
readme=$(tr -d '\r' <"$unpacked/README.txt")
commit=$(cd "$root" && git rev-parse HEAD)
[[ $readme == *"Graylark $version "* ]] || problem "README.txt does not name version $version"
[[ $readme == *"$commit"* ]] || problem "README.txt does not name commit $commit"
[[ $readme == *"not signed"* ]] || problem "README.txt does not say that the programs are unsigned"
if [[ $version == *-dirty ]]; then
  [[ $readme == *"changes that are not in that commit"* ]] || problem "README.txt of a dirty tree does not say so"
else
  [[ $readme != *"not in that commit"* ]] || problem "README.txt of a clean tree says that it is dirty"
fi
[[ $readme != *UNSIGNED-SHA256SUMS* ]] || problem "README.txt of an unsigned archive names UNSIGNED-SHA256SUMS"
[[ $readme != *@* ]] || problem "README.txt holds a template marker:" "$(grep -n @ <<<"$readme")"
end_case

begin_case "LICENSE.txt is the repository's LICENSE, in Windows line endings"
if [ -f "$unpacked/LICENSE.txt" ]; then
  cmp -s <(sed 's/$/\r/' "$root/LICENSE") "$unpacked/LICENSE.txt" ||
    problem "LICENSE.txt is not LICENSE with CRLF line endings:" \
      "$(diff <(cat "$root/LICENSE") <(tr -d '\r' <"$unpacked/LICENSE.txt") | head -10)"
  grep -q '^MIT License' "$root/LICENSE" || problem "LICENSE is not the MIT License"
else
  problem "no LICENSE.txt in the archive"
fi
end_case

begin_case "the programs in the archive are the build's own, byte for byte"
for arch in x86 x64; do
  cmp -s "$root/build/$arch/graylark.exe" "$unpacked/$arch/graylark.exe" ||
    problem "$arch/graylark.exe is not build/$arch/graylark.exe"
done
end_case

begin_case "SHA256SUMS verifies, and names every other file of the archive"
(cd "$unpacked" && sha256sum --strict -c SHA256SUMS) >"$case_dir/check.out" 2>&1 ||
  problem "sha256sum -c failed:" "$(cat "$case_dir/check.out")"
sed 's/^[0-9a-f]\{64\}  //' "$unpacked/SHA256SUMS" | LC_ALL=C sort >"$case_dir/summed.txt"
grep -vx SHA256SUMS "$listed" >"$case_dir/others.txt" || true
if ! d=$(diff -u --label "other files" --label SHA256SUMS "$case_dir/others.txt" "$case_dir/summed.txt"); then
  problem "SHA256SUMS does not name exactly the other files:" "$d"
fi
end_case

begin_case "control: one changed byte in a program fails the check"
cp -r "$unpacked" "$case_dir/tampered"
printf '\x90' | dd of="$case_dir/tampered/x86/graylark.exe" bs=1 seek=4096 conv=notrunc status=none
if (cd "$case_dir/tampered" && sha256sum --quiet -c SHA256SUMS) >"$case_dir/check.out" 2>&1; then
  problem "sha256sum -c accepted a changed x86/graylark.exe"
fi
grep -q '^x86/graylark.exe: FAILED$' "$case_dir/check.out" ||
  problem "the failure does not name x86/graylark.exe:" "$(cat "$case_dir/check.out")"
end_case

# --- The third-party notices ------------------------------------------------------------
components=$RELEASE_SCRATCH/components.tsv
notices=$RELEASE_SCRATCH/notices.txt
sections=$RELEASE_SCRATCH/sections
tr -d '\r' <"$unpacked/THIRD-PARTY-NOTICES.txt" >"$notices" 2>/dev/null || true
# The notices' sections, one file each, NAME.body.
rm -rf "$sections" && mkdir -p "$sections"
awk -v dir="$sections" '/^=+$/ { n++; next } n % 2 == 1 { name = $0; next }
  n > 0 { print > (dir "/" name ".body") }' "$notices"
# A component's section, and the one whose texts it shares.
section() {
  cat "$sections/$1.body" 2>/dev/null || return 1
  local shared
  shared=$(sed -n 's/^The texts are those of \(.*\), above\.$/\1/p' "$sections/$1.body")
  [ -z "$shared" ] || cat "$sections/$shared.body"
}

begin_case "both links hold the mingw-w64 runtime, winpthreads, libgcc, libstdc++ and fast_float"
link_components "$components" 2>"$case_dir/attribute.err" ||
  problem "third_party.py attribute failed:" "$(cat "$case_dir/attribute.err")"
for arch in x86 x64; do
  for component in mingw-w64-crt winpthreads libgcc libstdc++ fast_float; do
    grep -q "^$arch	$component	" "$components" || problem "$arch: no $component found in the link"
  done
done
end_case

begin_case "the notices give each component of each link with its package, version and licence"
[ -s "$notices" ] || problem "no THIRD-PARTY-NOTICES.txt in the archive"
while IFS=$'\t' read -r arch component name package package_version spdx; do
  body=$sections/$name.body
  if [ ! -f "$body" ]; then
    problem "$arch: no section '$name' for $component"
  else
    grep -qxF "In $arch\\graylark.exe: Debian package $package, version $package_version" "$body" ||
      problem "$arch: the section '$name' does not name $package $package_version"
    grep -qxF "Licence (SPDX): $spdx" "$body" || problem "$arch: the section '$name' does not give the licence $spdx"
  fi
  awk -v name="  $name " -v want=" $arch: $package $package_version" '
    /^=+$/ { exit } /^  [^ ]/ { on = index($0, name) == 1 } on && substr($0, length($0) - length(want) + 1) == want { f = 1 }
    END { exit !f }' "$notices" || problem "$arch: $name is not listed at the top with $package $package_version"
done <"$components"
end_case

begin_case "each section holds the copyright lines and licence texts that its component needs"
while IFS='|' read -r name want; do
  body=$(section "$name") || { problem "no section '$name'"; continue; }
  [[ $body == *"$want"* ]] || problem "$name: no '$want'"
done <<'END'
mingw-w64 runtime|Copyright: 2009-2016 the mingw-w64 project
mingw-w64 runtime|2. Redistributions in binary form must reproduce the accompanying
mingw-w64 runtime|This file has no copyright assigned and is placed in the Public
mingw-w64 runtime|Copyright: 1997-2001 Lucent Technologies
mingw-w64 runtime|Copyright: 1993 Sun Microsystems, Inc.
winpthreads|Copyright: 2011-2016 mingw-w64 project
winpthreads|The above copyright notice and this permission notice shall be
winpthreads|Copyright: 2010 Lockless Inc.
libgcc|Free Software Foundation, Inc.
libgcc|GCC RUNTIME LIBRARY EXCEPTION
libgcc|/usr/share/common-licenses/GPL-3:
libstdc++|GCC RUNTIME LIBRARY EXCEPTION
fast_float|Daniel Lemire <lemire@gmail.com>
fast_float|The above copyright notice and this permission notice
fast_float|/usr/share/common-licenses/Apache-2.0:
END
end_case

begin_case "every text of the notices is the packages' own, word for word"
# Each paragraph of a section, below its heading, is in the copyright file
# that the section names, or in a licence of /usr/share/common-licenses that
# the section gives whole.
"$release_python" - "$notices" >"$case_dir/check.out" 2>&1 <<'END' || problem "texts not found:" "$(head -20 "$case_dir/check.out")"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
parts = re.split(r"^=+\n", text, flags=re.M)
bad = 0
for name, body in zip(parts[1::2], parts[2::2]):
    source = re.search(r"^From (/usr/share/doc/[^/]+/copyright): ", body, re.M)
    if not source:
        print(f"{name.strip()}: names no copyright file")
        bad += 1
        continue
    rest = body[body.index("\n", source.end()) + 1:]
    given = re.findall(r"^(/usr/share/common-licenses/\S+):$", rest, re.M)
    haystack = "".join(open(f, encoding="utf-8").read() for f in [source[1], *given])
    for paragraph in re.split(r"\n[ \t]*\n", rest.strip("\n")):
        if re.fullmatch(r"/usr/share/common-licenses/\S+:|The texts are those of .*, above\.", paragraph):
            continue
        if paragraph.strip() not in haystack:
            print(f"{name.strip()}: not in {source[1]}: {paragraph[:100]!r}")
            bad += 1
sys.exit(1 if bad else 0)
END
end_case

# The attribution that make dist runs, of links made here on purpose: a small
# program, built with Ninja as the project is, with the archive, the source
# or the header of each case.
begin_case "control: a link that takes in what no listed component covers fails, naming it"
control=$case_dir
mkdir -p "$control/src" "$control/elsewhere"
printf 'int main(void) { return 0; }\n' | tee "$control/src/plain.c" >"$control/elsewhere/outside.c"
printf '__float128 sqrtq(__float128);\nint main(int c, char **v) { (void)v; return (int)sqrtq(c); }\n' \
  >"$control/src/quad.c"
printf 'int extra(void);\nint main(void) { return extra(); }\n' >"$control/src/uses_extra.c"
printf '#include "/usr/src/googletest/googletest/include/gtest/gtest_prod.h"\nint main(void) { return 0; }\n' \
  >"$control/src/prod.c"
printf 'int extra(void) { return 0; }\n' >"$control/elsewhere/extra.c"
if ! { x86_64-w64-mingw32-gcc-posix -c "$control/elsewhere/extra.c" -o "$control/elsewhere/extra.o" &&
  x86_64-w64-mingw32-ar rcs "$control/elsewhere/libextra.a" "$control/elsewhere/extra.o"; }; then
  problem "could not make libextra.a"
fi
while IFS='|' read -r what source libs status want; do
  build=$control/build-$(printf '%s' "$what" | tr -c 'A-Za-z0-9' '_')
  mkdir -p "$build"
  cat >"$build/build.ninja" <<NINJA
rule cc
  command = x86_64-w64-mingw32-gcc-posix -MD -MF \$out.d -c \$in -o \$out
  depfile = \$out.d
  deps = gcc
rule link
  command = x86_64-w64-mingw32-gcc-posix -static -Wl,-Map=graylark.map \$in -o \$out \$libs
build main.obj: cc $control/$source
build program.exe: link main.obj
  libs = ${libs//@/$control}
NINJA
  if ! ninja -C "$build" program.exe >"$build/ninja.out" 2>&1; then
    problem "$what: the link failed:" "$(tail -5 "$build/ninja.out")"
    continue
  fi
  got=0
  "$release_python" "$root/scripts/third_party.py" attribute --root "$control/src" --link x64="$build" \
    >"$build/attribute.out" 2>&1 || got=$?
  if [ "$got" != "$status" ]; then
    problem "$what: status $got, expected $status:" "$(cat "$build/attribute.out")"
  elif ! grep -qF -- "$want" "$build/attribute.out"; then
    problem "$what: the output does not say '$want':" "$(cat "$build/attribute.out")"
  fi
done <<'END'
nothing that the program does not take|src/plain.c||0|mingw-w64-crt
GCC's libquadmath, which no component names|src/quad.c|-lquadmath|1|libquadmath.a(
the runtime's profiler (GPL), which the notices do not give|src/plain.c|-pg|1|libgmon.a(
an archive that no package installed|src/uses_extra.c|@/elsewhere/libextra.a|1|elsewhere/libextra.a(extra.o): installed by no package
an object built from a source outside the project|elsewhere/outside.c||1|not from the project's sources
a header of a package that no component names|src/prod.c||1|(package googletest): belongs to no listed component
END
end_case

# --- The bill of materials ---------------------------------------------------------------
sbom=$unpacked/graylark-$version.cdx.json

begin_case "the bill of materials is CycloneDX 1.6 with the required fields and the programs' own digests"
check_sbom "$unpacked" "$sbom" "$components" "$case_dir/check.out" ||
  problem "check_sbom.py:" "$(head -30 "$case_dir/check.out")"
end_case

begin_case "control: a bill of materials with a field missing or wrong fails its check"
# What is changed, the change (a jq filter), what the check must say.
changes=(
  "no SHA-512 of x64/graylark.exe"
  'del(.components[] | select(."bom-ref" == "x64/graylark.exe") | .hashes)'
  "x64/graylark.exe: no SHA-512 in hashes"

  "the other program's SHA-512 for x86/graylark.exe"
  '(.components[] | select(."bom-ref" == "x86/graylark.exe") | .externalReferences[0].hashes[0].content) =
     (.components[] | select(."bom-ref" == "x64/graylark.exe") | .hashes[0].content)'
  "x86/graylark.exe: the SHA-512 in externalReferences[distribution].hashes does not match"

  "a digest that is no digest"
  '(.components[] | select(."bom-ref" == "x64/graylark.exe") | .hashes[0].content) = "not-a-digest"'
  "schema: components/"

  "a field that CycloneDX does not have"
  '.metadata.created = .metadata.timestamp'
  "schema: metadata: Additional properties are not allowed"

  "no bsi:component:executable"
  '(.components[] | select(."bom-ref" == "x86/graylark.exe") | .properties) |=
     map(select(.name != "bsi:component:executable"))'
  "x86/graylark.exe: bsi:component:executable is None"

  "no address of the creator"
  'del(.metadata.manufacturer.contact)'
  "metadata.manufacturer: no creator's email address or URL"

  "another time than the commit's"
  '.metadata.timestamp = "2000-01-01T00:00:00Z"'
  "metadata.timestamp '2000-01-01T00:00:00Z', expected the commit's time"

  "a component of the link left out"
  '.components |= map(select(.name != "winpthreads"))'
  "winpthreads (mingw-w64-x86-64-dev) is not a component"

  "the dependencies not said to be complete"
  'del(.compositions)'
  "no composition says that its dependencies are complete"
)
for ((i = 0; i < ${#changes[@]}; i += 3)); do
  what=${changes[i]} filter=${changes[i + 1]} want=${changes[i + 2]}
  if ! jq "$filter" "$sbom" >"$case_dir/changed.json" 2>"$case_dir/jq.err"; then
    problem "$what: jq failed:" "$(cat "$case_dir/jq.err")"
  elif check_sbom "$unpacked" "$case_dir/changed.json" "$components" "$case_dir/changed.out"; then
    problem "$what: accepted"
  elif ! grep -qF -- "$want" "$case_dir/changed.out"; then
    problem "$what: not reported as '$want':" "$(cat "$case_dir/changed.out")"
  fi
done
# And the other way round: the list as made, a program changed after it.
cp -r "$unpacked" "$case_dir/changed-program"
printf '\x90' | dd of="$case_dir/changed-program/x64/graylark.exe" bs=1 seek=4096 conv=notrunc status=none
if check_sbom "$case_dir/changed-program" "$sbom" "$components" "$case_dir/changed.out"; then
  problem "a changed x64/graylark.exe: accepted"
elif ! grep -qF "x64/graylark.exe: the SHA-512 in hashes does not match" "$case_dir/changed.out"; then
  problem "a changed x64/graylark.exe: not reported:" "$(cat "$case_dir/changed.out")"
fi
end_case

begin_case "the archive is the same bytes when it is made again"
DIST_DIR=$RELEASE_SCRATCH/again "$root/scripts/dist.sh" >"$case_dir/dist.out" 2>"$case_dir/dist.err" ||
  problem "scripts/dist.sh failed:" "$(cat "$case_dir/dist.err")"
cmp -s "$archive" "$(head -1 "$case_dir/dist.out")" || problem "the second archive differs"
end_case

check_archive_verdicts "$unpacked" unpacked

finish
