#!/usr/bin/env bash
# The same sources give the same graylark.exe wherever they are built: the
# sources are copied to another directory, with a path of another length,
# and built there again with the same preset; the two programs must be equal
# byte for byte. A time stamp, a build path or an order that depends on the
# directory would each show up here as a difference.
#
# Environment (set by tests/release/CMakeLists.txt):
#   GRAYLARK_EXE     the program as this preset built it
#   GRAYLARK_PRESET  the preset (x86 or x64)
#   SOURCE_DIR       the project's sources
#   RELEASE_SCRATCH  a folder that the test may fill
#   OBJDUMP          the toolchain's objdump, to show differing headers
set -euo pipefail
# shellcheck source=../script_support.sh
source "$(dirname "$0")/../script_support.sh"


copy=$RELEASE_SCRATCH/elsewhere/with-a-longer-path/graylark-copy
rm -rf "$RELEASE_SCRATCH/elsewhere"
mkdir -p "$copy"

# The files of the work tree as git sees them, tracked or new, without what
# is ignored (the build folders).
(
  cd "$SOURCE_DIR"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
    xargs -0 cp --parents -t "$copy"
)

case_name="the copy builds"
case_problems=()
if ! (cd "$copy" && cmake --preset "$GRAYLARK_PRESET" && cmake --build --preset "$GRAYLARK_PRESET" --target graylark) \
  >"$RELEASE_SCRATCH/rebuild.log" 2>&1; then
  problem "the build in $copy failed:" "$(tail -20 "$RELEASE_SCRATCH/rebuild.log")"
fi
end_case
rebuilt=$copy/build/$GRAYLARK_PRESET/graylark.exe

case_name="a second build in another directory gives the same bytes"
case_problems=()
if [ ! -f "$rebuilt" ]; then
  problem "no rebuilt program"
elif ! cmp -s "$GRAYLARK_EXE" "$rebuilt"; then
  headers() { "$OBJDUMP" -p "$1" | sed '1,2d' | head -60; }
  problem "graylark.exe differs in $(cmp -l "$GRAYLARK_EXE" "$rebuilt" | wc -l) bytes; offset, octal values:"
  problem "$(cmp -l "$GRAYLARK_EXE" "$rebuilt" | head -5)"
  problem "headers, this build (<) and the copy's (>):"
  problem "$(diff <(headers "$GRAYLARK_EXE") <(headers "$rebuilt") || true)"
fi
end_case

# The link writes a map for the notices; linked again without it, in the
# same build, the program must be the same bytes.
case_name="the linker's map changes nothing in graylark.exe"
case_problems=()
build=$(dirname "$GRAYLARK_EXE")
mapless=$RELEASE_SCRATCH/without-map
mkdir -p "$mapless"
link=$(cd "$build" && ninja -t commands graylark.exe | tail -1)
if [[ $link != *" -Wl,-Map="* ]]; then
  problem "the link of graylark.exe writes no map:" "$link"
else
  # Without the map, and with the outputs elsewhere than the build's.
  link=$(sed -e 's/ -Wl,-Map=[^ ]*//' -e "s| -o graylark.exe | -o $mapless/graylark.exe |" \
    -e "s|--out-implib,[^ ]*|--out-implib,$mapless/libgraylark.dll.a|" <<<"$link")
  if ! (cd "$build" && eval "$link") >"$mapless/link.log" 2>&1; then
    problem "the link without the map failed:" "$(tail -5 "$mapless/link.log")"
  elif ! cmp -s "$GRAYLARK_EXE" "$mapless/graylark.exe"; then
    problem "graylark.exe linked without the map differs:" "$(cmp "$GRAYLARK_EXE" "$mapless/graylark.exe")"
  fi
fi
end_case

# Whether FILE holds PATH as a path of its own: the whole of it, with no
# character of a name or a / before it, and a / or no character of a name
# after it. A folder called /src is not in ".../winpthreads/src/rwlock.c",
# a string of the runtime; it is in "/src/main.cpp" and in "/src".
holds_path() {
  LC_ALL=C grep -q -a -P -- "(?<![A-Za-z0-9._~+/-])\\Q$2\\E(?![A-Za-z0-9._~+-])" "$1"
}

case_name="neither program holds a path of its build"
case_problems=()
for exe in "$GRAYLARK_EXE" "$rebuilt"; do
  [ -f "$exe" ] || continue
  for path in "$SOURCE_DIR" "$copy"; do
    if [[ $path == *'\E'* ]]; then
      problem "the path $path cannot be searched for"
    elif holds_path "$exe" "$path"; then
      problem "$exe holds $path"
    fi
  done
done
end_case

case_name="control: the search finds a build path in a file, and not a name that ends like it"
case_problems=()
fixture=$RELEASE_SCRATCH/path-fixture
# Before the path, after it (printf %b escapes), and whether it is held.
while IFS='|' read -r before after held; do
  { printf '%b' "$before" && printf '%s' "$SOURCE_DIR" && printf '%b' "$after"; } >"$fixture"
  got=no
  if holds_path "$fixture" "$SOURCE_DIR"; then got=yes; fi
  [ "$got" = "$held" ] ||
    problem "'$before<path>$after': held $got, expected $held"
done <<'END'
\0\x01|/src/shell/main.cpp\0|yes
assertion failed: "|"\0|yes
||yes
Z:|\\src|yes
./mingw-w64-libraries/winpthreads|/rwlock.c\0|no
\0|-elsewhere/main.cpp\0|no
\0|.old/main.cpp\0|no
\0.|/main.cpp\0|no
END
end_case

finish
