#!/usr/bin/env bash
# build.sh: builds the Windows Installer examples with Debian's wixl and
# msitools (apt install wixl msitools), doing with msibuild the steps that
# wixl cannot express, so that no package is ever edited by hand.
#
#   build.sh check OUT.msi GRAYLARK_EXE GRAYLARK_MSI_DLL [WIXL-OPTION]...
#       graylark-check.wxs: the custom action graylark_msi.dll (x86) runs
#       graylark.exe and stores its exit code in GRAYLARK_RESULT
#   build.sh gate OUT.msi GRAYLARK_EXE [WIXL-OPTION]...
#       graylark-gate.wxs: graylark.exe /p as an exe custom action; any
#       failing verdict the user does not accept fails the install
#
# WIXL-OPTIONs are handed to wixl (e.g. -D Name=value).
#
# The steps beyond wixl (WiX 3 builds both files as they are, without them):
#   check  wixl 0.101 cannot read a Component's <Condition>: the .wxs is
#          built with NoComponentCondition defined, and each condition is
#          written into the Component table:
#            msibuild OUT.msi -q "UPDATE Component SET Condition = '...'
#                                 WHERE Component = 'HighDetail'"
#   gate   wixl cannot build an exe custom action from the Binary table
#          (type 2): it reports "assertion 'Source != NULL' failed", leaves
#          the CustomAction row out and still succeeds. The row is inserted:
#            msibuild OUT.msi -q "INSERT INTO CustomAction
#              (Action, Type, Source, Target)
#              VALUES ('GraylarkGate', 2, 'GraylarkExe', '/p')"
#          (2 = an exe from the Binary table; immediate, and Return="check"
#          adds no bit: a non-zero exit code fails the install.)
set -euo pipefail

usage() { sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 3 ] || usage
example=$1 out=$2 exe=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
case $example in
  check) [ $# -ge 1 ] || usage; dll=$1; shift ;;
  gate) dll= ;;
  *) usage ;;
esac

# wixl finds each SourceFile relative to its current folder: the inputs are
# linked into a folder of the build's own under their package names.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
ln -s "$(realpath -- "$exe")" "$stage/graylark.exe"
[ -z "$dll" ] || ln -s "$(realpath -- "$dll")" "$stage/graylark_msi.dll"
for f in high-detail.txt low-detail.txt; do ln -s "$here/$f" "$stage/$f"; done
out=$(realpath -m -- "$out")
rm -f "$out"

# wixl, with its known complaint about the type 2 row filtered out; anything
# else that it prints is shown, and a failure stops the build.
wixl_build() {
  local err=$stage/wixl.err status=0
  (cd "$stage" && wixl -o "$out" "$@") 2>"$err" || status=$?
  grep -v -e "wixl_msi_table_custom_action_add: assertion 'Source != NULL' failed" -e '^$' "$err" >&2 || true
  [ "$status" -eq 0 ] && [ -f "$out" ] || { echo "wixl failed ($status)" >&2; exit 1; }
}

# The value of a condition of the .wxs (the text of a Component's
# <Condition>), so that the table gets exactly what WiX would write.
component_condition() {
  python3 - "$here/graylark-check.wxs" "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
ns = {"w": "http://schemas.microsoft.com/wix/2006/wi"}
for c in ET.parse(sys.argv[1]).getroot().iterfind(".//w:Component", ns):
    if c.get("Id") == sys.argv[2]:
        print(c.find("w:Condition", ns).text.strip())
PY
}

if [ "$example" = check ]; then
  wixl_build -D GraylarkExe=graylark.exe -D GraylarkMsiDll=graylark_msi.dll -D NoComponentCondition=1 \
    "$@" "$here/graylark-check.wxs"
  for component in HighDetail LowDetail; do
    condition=$(component_condition "$component")
    msibuild "$out" -q "UPDATE Component SET Condition = '$condition' WHERE Component = '$component'"
  done
else
  wixl_build -D GraylarkExe=graylark.exe "$@" "$here/graylark-gate.wxs"
  msibuild "$out" -q "INSERT INTO CustomAction (Action, Type, Source, Target)
    VALUES ('GraylarkGate', 2, 'GraylarkExe', '/p')"
fi
