#!/usr/bin/env bash
# The habits that keep the code clean, checked in `make test`:
# - every C and C++ source of the project follows .clang-format;
# - cppcheck finds nothing over src/ (warning, performance, portability);
# - clang-tidy finds nothing over the portable code (the core, and the run
#   and rules of the installer's custom action), with the checks below,
#   using the compile commands of the native build; found clean once, it
#   runs again only when something that it reads has changed.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files follow .clang-format"

# Cppcheck 2.11 and later (Debian 13) follow only some branches unless
# told otherwise, and report that as a finding: all of them.
level=()
# (Its help is read whole: grep -q would end the pipe early, and pipefail
# would take cppcheck's broken pipe for "no such option".)
[[ $(cppcheck --help) == *--check-level* ]] && level=(--check-level=exhaustive)
cppcheck --quiet --error-exitcode=1 --std=c++20 --inline-suppr "${level[@]}" \
  --enable=warning,performance,portability -I src src
echo "cppcheck: src/ is clean"

checks='-*,bugprone-*,-bugprone-easily-swappable-parameters,performance-*,clang-analyzer-*,'
checks+='misc-redundant-expression,readability-misleading-indentation,'
# Clang 19's (Debian 13) takes the flags of fast_float's bitmask enum for
# values out of range.
checks+='-clang-analyzer-optin.core.EnumCastOutOfRange'
tidy_sources=(src/check/*.cpp src/msi_action/action_rules.cpp src/msi_action/relay_verdict.cpp)
# What clang-tidy reads: the tool itself, its checks, the compile commands,
# and every file that a source of the native build includes (ninja's record
# of the build's dependencies, system headers too). When none of it changed
# since clang-tidy last found the sources clean, that finding stands.
clean_stamp=build/native/clang-tidy-clean
tidy_inputs=$({
  clang-tidy --version
  sha256sum "$(realpath "$(command -v clang-tidy)")"
  echo "$checks"
  sha256sum build/native/compile_commands.json "${tidy_sources[@]}"
  # (Paths relative to the build folder; a newer CMake records the link's
  # inputs too, which clang-tidy does not read.)
  cd build/native && ninja -t deps | awk '/^    / && $1 !~ /\.(o|obj|a)$/ {print $1}' | sort -u |
    xargs -d '\n' sha256sum
} | sha256sum)
if [ -f "$clean_stamp" ] && [ "$(cat "$clean_stamp")" = "$tidy_inputs" ]; then
  echo "clang-tidy: clean, as it found before; nothing that it reads has changed"
  exit 0
fi
rm -f "$clean_stamp"
clang-tidy -p build/native --quiet --checks="$checks" --warnings-as-errors='*' "${tidy_sources[@]}" \
  2> >(grep -v 'warnings generated' >&2)
echo "$tidy_inputs" >"$clean_stamp"
echo "clang-tidy: src/check and the portable src/msi_action files are clean"
