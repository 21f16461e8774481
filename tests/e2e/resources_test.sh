#!/usr/bin/env bash
# The resources of the real program as a Windows tool outside the program
# sees them (wrestool of icoutils): exactly one string block, one icon group
# with its seventeen images, one manifest, all in language 1033, and nothing
# else (no version information, no dialogs, no menus).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

exe=$GRAYLARK_EXE

# Unsigned little-endian values out of a byte stream: u16 or u32 at an offset.
# A file that is too short gives empty values, which the checks then report.
u16s() { od -An -v -tu2 -w2 | tr -d ' '; }
field() { # FILE OFFSET SIZE
  od -An -v -j "$2" -N "$3" -tu"$3" "$1" 2>/dev/null | tr -d ' ' || true
}
resource() { # ARGS... : the raw data of one resource, empty when there is none
  wrestool -x --raw "$@" "$exe" 2>/dev/null || true
}

# --- the listing --------------------------------------------------------------
begin_case "exactly the program's resources, in language 1033"
{
  echo "--type=6 --name=7 --language=1033"
  echo "--type=14 --name=101 --language=1033"
  for n in $(seq 1 17); do echo "--type=3 --name=$n --language=1033"; done
  echo "--type=24 --name=1 --language=1033"
} | sort >"$case_dir/expected.txt"
{ wrestool -l "$exe" || true; } | sed 's/ \[.*//' | sort >"$case_dir/listed.txt"
if ! d=$(diff -u --label expected --label listed "$case_dir/expected.txt" "$case_dir/listed.txt"); then
  problem "resources differ:" "$d"
fi
end_case

# --- the icon group -------------------------------------------------------------
# Images 1 to 17 in the group's order: bits per pixel and size in pixels.
images=$(cat <<'TABLE'
1 48
1 32
1 16
4 256
4 48
4 32
4 16
8 256
8 48
8 32
8 16
32 256
32 128
32 64
32 48
32 32
32 16
TABLE
)

begin_case "icon group 101: seventeen images in order, 256 written as 0"
resource --type=14 --name=101 >"$case_dir/group.bin"
if [ ! -s "$case_dir/group.bin" ]; then
  problem "no icon group 101"
elif [ "$(field "$case_dir/group.bin" 2 2)" != 1 ] || [ "$(field "$case_dir/group.bin" 4 2)" != 17 ]; then
  problem "group of type $(field "$case_dir/group.bin" 2 2) with $(field "$case_dir/group.bin" 4 2) images; expected an icon group (1) with 17"
fi
n=0
[ -s "$case_dir/group.bin" ] && while read -r bits size; do
  n=$((n + 1))
  entry=$((6 + 14 * (n - 1)))
  width=$(field "$case_dir/group.bin" "$entry" 1)
  height=$(field "$case_dir/group.bin" $((entry + 1)) 1)
  entry_bits=$(field "$case_dir/group.bin" $((entry + 6)) 2)
  id=$(field "$case_dir/group.bin" $((entry + 12)) 2)
  want=$((size == 256 ? 0 : size))
  [ "$width/$height/$entry_bits/$id" = "$want/$want/$bits/$n" ] ||
    problem "entry $n: ${width}x$height, $entry_bits bits, image $id; expected ${want}x$want, $bits bits, image $n"
done <<<"$images"
end_case

begin_case "icon images: uncompressed bitmaps with their masks, none PNG"
n=0
while read -r bits size; do
  n=$((n + 1))
  file="$case_dir/icon$n.bin"
  resource --type=3 --name=$n >"$file"
  header=$(field "$file" 0 4)
  if [ "$header" != 40 ]; then
    problem "image $n: no BITMAPINFOHEADER (first bytes: $(od -An -tx1 -N8 "$file"))"
    continue
  fi
  got="$(field "$file" 4 4)x$(field "$file" 8 4) planes $(field "$file" 12 2) bits $(field "$file" 14 2) compression $(field "$file" 16 4)"
  want="${size}x$((2 * size)) planes 1 bits $bits compression 0"
  [ "$got" = "$want" ] || problem "image $n: $got; expected $want"
done <<<"$images"
end_case

# --- the string block -------------------------------------------------------------
# Block 7 holds ids 96 to 111; 102 to 107 are the program's texts, the other
# ten are empty.
declare -A texts=(
  [102]=$'The Graphics System matches Norvane requirements.\n\nPlease ensure that the latest driver for your video card is installed.'
  [103]='Norvane Graphics System Diagnostic Tool'
  [104]='Cannot detect DirectX.'
  [105]='Do you want to continue?'
  [106]='The Graphics System does not match Norvane requirements.'
  [107]='Not available'
)

begin_case "string block 7: the six texts, ten empty entries, nothing more"
mapfile -t units < <(resource --type=6 --name=7 | u16s)
pos=0
for id in $(seq 96 111); do
  if [ "$pos" -ge "${#units[@]}" ]; then problem "the block ends before entry $id"; break; fi
  length=${units[$pos]}
  text=
  for ((k = pos + 1; k <= pos + length; k++)); do
    # shellcheck disable=SC2059 # the format is the \u escape of one code unit
    printf -v ch "\\u$(printf '%04x' "${units[$k]}")"
    text+=$ch
  done
  pos=$((pos + 1 + length))
  want=${texts[$id]:-}
  if [ "$text" != "$want" ]; then
    problem "entry $id: [$(printf '%s' "$text" | sed -z 's/\n/\\n/g')], expected [$(printf '%s' "$want" | sed -z 's/\n/\\n/g')]"
  fi
done
[ "$pos" -ge "${#units[@]}" ] || [ -z "$(printf '%s' "${units[@]:$pos}" | tr -d 0)" ] ||
  problem "data after entry 111: ${units[*]:$pos}"
end_case

finish
