# shellcheck shell=bash
# Shared by the end-to-end and installer test scripts: the Wine session that
# they run in, the tally of a script's cases, the environment settings of one
# Wine run, the name of its job, and the reading of Windows paths and of
# tables of cases. A case collects its problems and ends in one line, "ok"
# or "FAILED" with the problems below it; finish prints the closing
# "N passed, M failed" and gives the script's status. Each script's
# begin_case sets case_name and empties case_problems (and may set
# elapsed_ms, shown beside "ok").
script_support_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Runs the calling script inside a Wine session of its own unless one is
# already running (as under `scripts/wine-session.sh ctest ...`).
need_wine_session() {
  if [ -z "${GRAYLARK_WINE_SESSION:-}" ]; then
    exec "$script_support_root/scripts/wine-session.sh" bash "$0" "$@"
  fi
}

# The Windows form of a Unix path, through Wine's Z: drive.
winpath() {
  local p
  p=$(readlink -f "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# A table cell without the blanks around it.
trim() {
  local s=$1
  s=${s#"${s%%[! ]*}"}
  printf '%s' "${s%"${s##*[! ]}"}"
}
passed=0
failed=0
skipped=0
case_name=
case_problems=()
elapsed_ms=

problem() { case_problems+=("$*"); }

end_case() {
  if [ ${#case_problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok      $case_name${elapsed_ms:+  [$elapsed_ms ms]}"
  else
    failed=$((failed + 1))
    echo "FAILED  $case_name"
    local p
    for p in "${case_problems[@]}"; do printf '%s\n' "$p" | sed 's/^/        /'; done
  fi
}

# A case that this platform cannot show: named, with the reason, and counted
# apart from the cases that ran.
# Usage: skip_case NAME REASON
skip_case() {
  skipped=$((skipped + 1))
  echo "skipped $1: $2"
}

# The leading NAME=VALUE arguments, into the array assignments for env(1),
# their number into assignment_count. NAME+=VALUE appends ";VALUE" to the
# current value of NAME (as WINEDLLOVERRIDES wants).
read_assignments() {
  assignments=()
  assignment_count=0
  while [ $# -gt 0 ] && [[ $1 =~ ^[A-Za-z_][A-Za-z0-9_]*\+?= ]]; do
    if [[ $1 =~ ^([A-Za-z_][A-Za-z0-9_]*)\+=(.*)$ ]]; then
      local name=${BASH_REMATCH[1]}
      assignments+=("$name=${!name:-};${BASH_REMATCH[2]}")
    else
      assignments+=("$1")
    fi
    assignment_count=$((assignment_count + 1))
    shift
  done
}

# The bounds of one run: of the launcher's wait for the program, of the
# helper's wait for a box, and of any Wine process (timeout(1)). They only
# decide how long a real failure takes to report, so they are generous for
# a slow, busy machine.
launch_timeout_ms=120000
box_timeout_ms=90000
wine_timeout=180

# A name for the job of one run of a program, unique in the Wine session:
# launch.exe --job puts the run's processes into it, msgbox.exe --job reads
# only their windows (tests/e2e/tools/process_tree.h).
job_serial=0
new_job_name() {
  job_serial=$((job_serial + 1))
  job_name="graylark-$$-$job_serial"
}

# --- the Direct3D 9 stacks ------------------------------------------------------
# The program meets two implementations of Direct3D 9, each in a Wine prefix
# of the session (scripts/wine-session.sh):
#   wined3d  Wine's own, on OpenGL: Mesa's llvmpipe under Xvfb
#   dxvk     DXVK's, as Proton has it, on Vulkan: Mesa's lavapipe and no
#            other driver, so that a machine's GPU changes no answer
# A row of a table names its stack and its own settings, which come after
# the stack's (and so win). In a row's settings, VK_ICD_FILENAMES=@lavapipe
# names lavapipe alone, and VK_ICD_FILENAMES=@none no Vulkan driver at all.
# Debian 12 has one lavapipe manifest per architecture, Debian 13 one for both.
lavapipe_icds=$(shopt -s nullglob; files=(/usr/share/vulkan/icd.d/lvp_icd*.json)
  IFS=:; printf '%s' "${files[*]:-/usr/share/vulkan/icd.d/lvp_icd.json}")
no_vulkan_icds=/nonexistent/no-vulkan-driver.json

# The settings of a run on STACK with a row's SETTINGS (blank-separated
# NAME=VALUE words), into the array run_settings.
# Usage: stack_run_settings STACK SETTINGS
stack_run_settings() {
  local words=() word
  case $1 in
    wined3d) run_settings=() ;;
    dxvk)
      if [ -z "${GRAYLARK_DXVK_PREFIX:-}" ] || [ ! -d "$GRAYLARK_DXVK_PREFIX" ]; then
        echo "no DXVK prefix in this Wine session: scripts/install-deps.sh test installs DXVK" >&2
        return 1
      fi
      run_settings=("WINEPREFIX=$GRAYLARK_DXVK_PREFIX" "VK_ICD_FILENAMES=$lavapipe_icds") ;;
    *) echo "unknown Direct3D 9 stack: $1" >&2; return 1 ;;
  esac
  read -r -a words <<<"$2"
  for word in "${words[@]}"; do
    word=${word/%=@lavapipe/=$lavapipe_icds}
    run_settings+=("${word/%=@none/=$no_vulkan_icds}")
  done
}

# The settings of a table's row on its stack, as stack_run_settings gives
# them; false, with the row named as skipped, where the platform cannot show
# the row.
# Usage: row_run_settings ROW-NAME STACK NEED SETTINGS
row_run_settings() {
  local reason
  reason=$(platform_cannot "$3")
  if [ -n "$reason" ]; then
    skip_case "$1" "$reason"
    return 1
  fi
  stack_run_settings "$2" "$4"
}

# The major version of the Wine that runs the tests: 8 on Debian 12, 10 on 13.
wine_major() {
  wine --version | sed -n 's/^wine-\([0-9]*\).*/\1/p'
}

# Why this platform cannot show a row that needs NEED, or nothing when it can.
# Usage: platform_cannot NEED
platform_cannot() {
  case $1 in
    -|'') ;;
    wined3d-shader-model-2)
      if [ "$(wine_major)" -ge 10 ]; then
        echo "Wine $(wine_major)'s wined3d cannot emulate shader model 2 here: limited to it, its GL adapter does not start under llvmpipe (it requires ARB_texture_non_power_of_two), and Direct3DCreate9 gives null"
      fi ;;
    *) echo "unknown need: $1" ;;
  esac
}

# The closing line, and the script's status.
finish() {
  local tail=
  [ "$skipped" -gt 0 ] && tail=", $skipped skipped"
  echo "$passed passed, $failed failed$tail"
  [ "$failed" -eq 0 ]
}
