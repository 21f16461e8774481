#!/usr/bin/env bash
# Planted DLLs: a DLL that only leaves a file when it is loaded is planted
# under the name of every DLL that the program loads or looks for once its
# entry point runs, and under the classic hijack names, once beside the
# program and once in its current directory. Wine is told to prefer native
# DLLs for those names, as Windows does for any DLL that is not a KnownDLL.
# The program, silent and with its box, must load none of them and give the
# verdict of a normal run. The floor, which makes the same platform calls
# without restricting the DLL search, shows that the same runs do catch a
# planted DLL.
#
# The names come from the program's own runs under WINEDEBUG=+loaddll (the
# DLLs loaded) and +module (the names looked for and not found), silent
# and with the box, so that they follow whatever the program and the
# platform load today. Left out are the DLLs that Wine loads before the entry
# point, in the start-up of the program's imports: no code of the program has
# run then, so nothing it does can keep them out, and on Windows they are
# KnownDLLs (or their imports) that are never searched for beside a program.
# Where that boundary lies is not guessed from the order of the trace: a copy
# of the program whose entry point is a bare return has the same import
# table, so its run loads exactly what Wine loads before the entry point. Its
# list must be the start of the real run's list, or the boundary is wrong.
#
# Restricting the search does not reach every load: Wine resolves a delay
# import (LdrResolveDelayLoadedAPI) by its default search, fixed when the
# process starts, which begins in the program's folder and ends in the
# current directory, whatever the process's search says. The program holds
# the DLLs that it knows to be delay-loaded from the system directory while
# the call that needs them runs, so that they are found loaded and never
# searched for. The traces (WINEDEBUG=+module) name every load by name and
# the search that resolved it: one that searched the program's folder or the
# current directory and did not find the DLL loaded already is such a hole,
# and the case below names it. restricted_query.exe, which restricts the
# search as the program does and asks the provider the same without holding
# anything, shows where the hole is open on this Wine.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

classic_names=(uxtheme.dll dwmapi.dll version.dll winmm.dll dxgi.dll dsound.dll ddraw.dll)
# Delay-loaded by Wine's themed box (msimg32) and, under Wine 10, by the
# provider's codec enumeration (ir50_32.dll -> winegstreamer.dll -> mf.dll):
# planted whatever this Wine's traces show.
delay_loaded_names=(msimg32.dll winegstreamer.dll mf.dll)
tracing=("WINEDEBUG=+pid,+loaddll,+module")

case $("$OBJDUMP" -f "$GRAYLARK_EXE") in
  *pei-i386*) arch=x86 ;;
  *pei-x86-64*) arch=x64 ;;
  *) arch=unknown ;;
esac

# The DLLs that one program's process loaded, as "loaded NAME", and the
# names that it looked for in vain, as "missing NAME", in the order of the
# trace: file names only, in lower case. Wine's debug output of a run goes
# to the launcher's standard error; +pid tells the program's lines apart
# from the launcher's.
# Usage: traced_names TRACE PROGRAM-FILE-NAME
traced_names() {
  sed -n \
    -e 's/^\([0-9a-f]*\):[0-9a-f]*:trace:loaddll:[a-z_]* Loaded L"\(.*\)" at .*/\1 loaded \2/p' \
    -e 's/^\([0-9a-f]*\):[0-9a-f]*:warn:module:load_dll Failed to load module L"\(.*\)"; .*/\1 missing \2/p' \
    "$1" |
    sed 's/ [^ ]*\\\([^\\ ]*\)$/ \1/' | tr '[:upper:]' '[:lower:]' |
    awk -v program="$(printf '%s' "$2" | tr '[:upper:]' '[:lower:]')" '
      pid == "" && $2 == "loaded" && $3 == program { pid = $1 }
      pid != "" && $1 == pid { print $2, $3 }'
}

# Every load by name that one program's process made, one line each in the
# order in which they began: "OUTCOME NAME OPEN PATH", where OUTCOME is
# "loaded" (a module newly loaded), "found" (found loaded already) or
# "missing"; OPEN is "open" when the search included the program's folder or
# the current directory, or was Wine's default search, which begins with the
# program's folder ("in (null)" in the trace), and "closed" otherwise. A load
# that began while another was under way (a DLL's imports) is nested in it,
# on its own thread.
# Usage: traced_searches TRACE PROGRAM-FILE-NAME PROGRAM-FOLDER CURRENT-DIRECTORY
traced_searches() {
  awk -v program="$(printf '%s' "$2" | tr '[:upper:]' '[:lower:]')" \
    -v folder="$(printf '%s' "$3" | tr '[:upper:]' '[:lower:]')" \
    -v cwd="$(printf '%s' "$4" | tr '[:upper:]' '[:lower:]')" '
    function open_search(path,   n, i, parts, dir) {
      if (path == "(null)") return "open"
      path = tolower(path)
      sub(/^l"/, "", path); sub(/"$/, "", path); gsub(/\\\\/, "\\", path)
      n = split(path, parts, ";")
      for (i = 1; i <= n; i++) {
        dir = parts[i]; sub(/\\$/, "", dir)
        if (dir == folder || dir == cwd || dir == ".") return "open"
      }
      return "closed"
    }
    function done(outcome) {
      if (depth[tid] > 0) { result[stack[tid, depth[tid]]] = outcome; depth[tid]-- }
    }
    pid == "" && /:trace:loaddll:/ && tolower($0) ~ ("\\\\" program "\" at ") { split($0, f, ":"); pid = f[1] }
    pid == "" { next }
    { split($0, f, ":"); if (f[1] != pid) next; tid = f[2] }
    /:module:load_dll looking for L"/ {
      line = $0; sub(/.*looking for L"/, "", line)
      name = line; sub(/" in .*/, "", name)
      path = line; sub(/^[^"]*" in /, "", path)
      count++; names[count] = tolower(name); paths[count] = path; result[count] = "unfinished"
      depth[tid]++; stack[tid, depth[tid]] = count
      next
    }
    /:module:load_dll Found L"/ { done("found"); next }
    /:module:load_dll Loaded module L"/ { done("loaded"); next }
    /:module:load_dll Failed to load module L"/ { done("missing"); next }
    END {
      for (i = 1; i <= count; i++) print result[i], names[i], open_search(paths[i]), paths[i]
    }' "$1"
}

# The searches of a run after its entry point: those that follow the ones
# of its entry stub's run, which must be their start.
# Usage: searches_after_entry STUB-SEARCHES RUN-SEARCHES LABEL
searches_after_entry() {
  local before start
  before=$(awk '{ print $1, $2 }' "$1")
  start=$(awk '{ print $1, $2 }' "$2" | head -n "$(wc -l <"$1")")
  if [ "$start" != "$before" ]; then
    problem "the $3 does not start with the loads that Wine makes before its entry point:" \
      "$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$start") || true)"
  fi
  tail -n +"$(($(wc -l <"$1") + 1))" "$2"
}

# The searches that a planted DLL could answer: open, and not answered by a
# module already loaded.
holes() { awk '$3 == "open" && $1 != "found"' "$@"; }

# A copy of an exe whose entry point is its first bare return: the same
# imports, and nothing of its own run.
# Usage: entry_stub EXE COPY
entry_stub() {
  cp "$1" "$2"
  local base ret header rva
  base=$("$OBJDUMP" -p "$1" | awk '$1 == "ImageBase" { print $2; exit }')
  ret=$("$OBJDUMP" -d "$1" | awk -F'\t' '$2 ~ /^c3 *$/ && $3 ~ /^ret *$/ { sub(/:$/, "", $1); print $1; exit }')
  [ -n "$base" ] && [ -n "$ret" ] || return 1
  rva=$((0x${ret// /} - 0x$base))
  # AddressOfEntryPoint: 16 bytes into the optional header, which follows
  # the 4-byte signature and the 20-byte file header at e_lfanew.
  header=$(od -An -tu4 -j60 -N4 "$1")
  printf '%b' "$(printf '\\0%03o' $((rva & 255)) $((rva >> 8 & 255)) $((rva >> 16 & 255)) $((rva >> 24 & 255)))" |
    dd of="$2" bs=1 seek=$((header + 24 + 16)) conv=notrunc status=none
}

# --- the marker itself --------------------------------------------------------
begin_case "the load marker imports kernel32 alone, so it loads under any name"
imports=$("$OBJDUMP" -p "$E2E_LOAD_MARKER" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
[ "$imports" = kernel32.dll ] || problem "imports: ${imports:-none read by $OBJDUMP}"
end_case

# The markers that planted DLLs left in a folder, and their removal.
markers() { find "$1" -maxdepth 1 -name '*.loaded' -printf '%f\n' | sort | tr '\n' ' '; }
clear_markers() { rm -f "$root/beside"/*.loaded "$root/current"/*.loaded; }

# A control run that loads planted DLLs may end in any way: a plant has none
# of the functions asked of it (DXVK under Wine 10 crashes on the floor's
# planted winevulkan.dll, and Wine's delay-load failure ends
# restricted_query.exe). Only the launcher must have seen it end.
check_launched() {
  [ "$launch_status" -eq 0 ] && [ "$exit_code" != none ] ||
    problem "launcher status $launch_status:" "$(cat "$case_dir/launch.out" "$case_dir/launch.err")"
}

# The planting, the traces and the controls, on one Direct3D 9 stack
# (tests/script_support.sh): DXVK loads the Vulkan loader and parts of its
# own by name, none of which may come from beside the program or the
# current directory either.
# Usage: planted_on_stack STACK
planted_on_stack() {
  stack=$1
  if ! stack_run_settings "$stack" ""; then
    begin_case "$stack: the stack is set up in this Wine session"
    problem "no $stack stack: scripts/install-deps.sh test installs it"
    end_case
    return
  fi
  stack_env=("${run_settings[@]}")
  root="$E2E_SCRATCH/planted-dlls/$stack"
  rm -rf "$root"
  mkdir -p "$root/app" "$root/beside" "$root/current" "$root/elsewhere" "$root/names"
  for dir in app beside; do
    cp "$GRAYLARK_EXE" "$root/$dir/graylark.exe"
    cp "$GRAYLARK_FLOOR" "$root/$dir/floor.exe"
    cp "$E2E_BIN/restricted_query.exe" "$root/$dir/restricted_query.exe"
  done
  dump=$(provider_dump "${stack}_real_platform" "${stack_env[@]}")
  expected_box 00000000 0 "$dump" "3.0 3.0 Yes Supported Supported" 1 >"$root/expected-box.out"

  # --- the names to plant, from the program's own runs -------------------------
  begin_case "$stack: the names to plant: the program's own runs after its entry point"
  # Usage: searches_of EXE-FILE-NAME OUTPUT: the searches of the last run.
  searches_of() {
    traced_searches "$case_dir/launch.err" "$1" "$(winpath "$root/names")" "$(winpath "$root/elsewhere")" >"$2"
  }
  mkdir -p "$root/names/stub"
  if entry_stub "$GRAYLARK_EXE" "$root/names/graylark.exe" &&
    entry_stub "$E2E_BIN/restricted_query.exe" "$root/names/stub/restricted_query.exe"; then
    launch_cwd=$root/elsewhere run_program none - "$(winpath "$root/names/graylark.exe") /s" "${stack_env[@]}" "${tracing[@]}"
    traced_names "$case_dir/launch.err" graylark.exe >"$root/names/before-entry.txt"
    searches_of graylark.exe "$root/names/before-entry.searches"
    launch_cwd=$root/elsewhere run_program none - "$(winpath "$root/names/stub/restricted_query.exe")" "${stack_env[@]}" "${tracing[@]}"
    traced_searches "$case_dir/launch.err" restricted_query.exe "$(winpath "$root/names/stub")" \
      "$(winpath "$root/elsewhere")" >"$root/names/query-before-entry.searches"
  else
    problem "no entry stub made of $GRAYLARK_EXE or restricted_query.exe"
  fi
  # The program's folder is names/ for these runs, as for its stub.
  cp "$GRAYLARK_EXE" "$root/names/graylark.exe"
  launch_cwd=$root/elsewhere run_program none - "$(winpath "$root/names/graylark.exe") /s" "${stack_env[@]}" "${tracing[@]}"
  check_run 00000000
  traced_names "$case_dir/launch.err" graylark.exe >"$root/names/silent.txt"
  searches_of graylark.exe "$root/names/silent.searches"
  launch_cwd=$root/elsewhere run_program ok - "$(winpath "$root/names/graylark.exe")" "${stack_env[@]}" "${tracing[@]}"
  check_run 00000000 "$root/expected-box.out"
  traced_names "$case_dir/launch.err" graylark.exe >"$root/names/box.txt"
  searches_of graylark.exe "$root/names/box.searches"
  # What the restricted search alone leaves open on this Wine.
  cp "$E2E_BIN/restricted_query.exe" "$root/names/restricted_query.exe"
  launch_cwd=$root/elsewhere run_program none - "$(winpath "$root/names/restricted_query.exe")" "${stack_env[@]}" "${tracing[@]}"
  check_run 00000000
  searches_of restricted_query.exe "$root/names/query.searches"
  searches_after_entry "$root/names/query-before-entry.searches" "$root/names/query.searches" \
    "run of restricted_query.exe" >"$root/names/query-after-entry.searches"
  mapfile -t query_holes < <(holes "$root/names/query-after-entry.searches" | awk '{ print $2 }' | awk '!seen[$0]++')

  loaded_only() { awk '$1 == "loaded" { print $2 }' "$1"; }
  before=$(loaded_only "$root/names/before-entry.txt")
  for run in silent box; do
    start=$(loaded_only "$root/names/$run.txt" | head -n "$(printf '%s\n' "$before" | wc -l)")
    [ "$start" = "$before" ] ||
      problem "the $run run does not start with what Wine loads before the entry point:" \
        "$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$start") || true)"
  done
  mapfile -t before_entry < <(awk '{ print $2 }' "$root/names/before-entry.txt" | sort -u)
  mapfile -t after < <(cat "$root/names/silent.txt" "$root/names/box.txt" | awk '{ print $2 }' |
    sort -u | comm -23 - <(printf '%s\n' "${before_entry[@]}"))
  mapfile -t missing < <(cat "$root/names/silent.txt" "$root/names/box.txt" |
    awk '$1 == "missing" { print $2 }' | sort -u)
  [[ " ${after[*]} " == *" uxtheme.dll "* ]] ||
    problem "the runs never load uxtheme.dll after the entry point: the traces read nothing?"

  planted=()
  excluded=()
  while read -r name; do
    if [[ $name != *.dll && $name != *.drv ]]; then
      excluded+=("$name: not a DLL")
    elif [[ " ${before_entry[*]} " == *" $name "* ]]; then
      excluded+=("$name: Wine loads it before the entry point, in the start-up of the system DLLs that the program imports")
    else
      planted+=("$name")
    fi
  done < <(printf '%s\n' "${after[@]}" "${classic_names[@]}" "${delay_loaded_names[@]}" \
    "${query_holes[@]}" "${before_entry[@]}" | sort -u)
  [ "${#planted[@]}" -gt 0 ] || problem "no name to plant"
  echo "$arch $stack: ${#planted[@]} names planted: ${planted[*]}"
  for line in "${excluded[@]}"; do echo "$arch $stack: left out: $line"; done
  end_case

  # --- the traces: no load of the program's by a search beside it -------------
  begin_case "$stack: every load by name after the entry point searches the system directory alone, or finds its DLL loaded"
  for run in silent box; do
    searches_after_entry "$root/names/before-entry.searches" "$root/names/$run.searches" \
      "$run run" >"$root/names/$run-after-entry.searches"
    while read -r outcome name _ path; do
      problem "$run run: $name, $outcome by a search of the program's folder or the current directory ($path):" \
        "hold it from the system directory while the call that loads it runs"
    done < <(holes "$root/names/$run-after-entry.searches")
  done
  # Wine's themed box delay-loads msimg32.dll, which the program holds: a
  # trace that shows no open search at all after the entry point was not read.
  open_count=$(cat "$root/names/silent-after-entry.searches" "$root/names/box-after-entry.searches" |
    awk '$3 == "open"' | wc -l)
  [ "$open_count" -gt 0 ] ||
    problem "the traces show no load by Wine's default search after the entry point: were they read?"
  echo "$arch $stack: loads after the entry point by a search beside the program, all found loaded: $open_count"
  echo "$arch $stack: open in restricted_query.exe's run: ${query_holes[*]:-none}"
  end_case

  overrides=()
  for name in "${planted[@]}"; do overrides+=("${name%.dll}"); done
  native_first=("WINEDLLOVERRIDES+=$(IFS=,; printf '%s' "${overrides[*]}")=n,b")
  for name in "${planted[@]}"; do
    cp "$E2E_LOAD_MARKER" "$root/beside/$name"
    cp "$E2E_LOAD_MARKER" "$root/current/$name"
  done

  # --- the program: no planted DLL runs, the verdict stays ----------------------
  # Beside: the exe's copy among the planted DLLs. Current: the exe alone in its
  # folder, started in the folder of the planted DLLs.
  runs=$(cat <<'TABLE'
beside the program, /s            | beside  | elsewhere | /s
beside the program, the box       | beside  | elsewhere | -
in the current directory, /s      | app     | current   | /s
in the current directory, the box | app     | current   | -
TABLE
  )
  while IFS='|' read -r name exe_dir cwd tail; do
    name=$(trim "$name"); exe_dir=$(trim "$exe_dir"); cwd=$(trim "$cwd"); tail=$(trim "$tail")
    begin_case "$stack: planted $name: none loaded, the verdict as normal"
    clear_markers
    if [ "$tail" = - ]; then
      launch_cwd=$root/$cwd run_program ok - "$(winpath "$root/$exe_dir/graylark.exe")" "${stack_env[@]}" "${native_first[@]}"
      check_run 00000000 "$root/expected-box.out"
    else
      launch_cwd=$root/$cwd run_program none - "$(winpath "$root/$exe_dir/graylark.exe") $tail" "${stack_env[@]}" "${native_first[@]}"
      check_run 00000000
    fi
    for dir in beside current; do
      [ -z "$(markers "$root/$dir")" ] || problem "loaded from $dir: $(markers "$root/$dir")"
    done
    end_case
  done <<<"$runs"

  # --- the floor: the same runs catch a planted DLL -----------------------------
  begin_case "$stack: control: the floor, which keeps the ordinary search, loads the planted uxtheme.dll"
  clear_markers
  launch_cwd=$root/elsewhere run_program none - "$(winpath "$root/beside/floor.exe")" "${stack_env[@]}" "${native_first[@]}"
  check_launched
  echo "$arch $stack: the floor loaded from beside it: $(markers "$root/beside") (exit code 0x$exit_code)"
  [[ " $(markers "$root/beside") " == *" uxtheme.dll.loaded "* ]] ||
    problem "the floor left '$(markers "$root/beside")', expected uxtheme.dll.loaded among them"
  end_case

  # Where restricted_query.exe's trace shows a hole, its run with the planted
  # DLLs must load the first DLL that it names from beside it (the ones after
  # it are loaded by that one, which the plant replaces), and may end in any
  # way. Where the trace shows no hole, the run must
  # load nothing from beside it and end as normal, and the case says that this
  # Wine has no such hole.
  control="$stack: control: restricted_query.exe, which restricts the search and holds nothing, loads a planted DLL by Wine's delay load"
  begin_case "$control"
  clear_markers
  launch_cwd=$root/elsewhere run_program none - "$(winpath "$root/beside/restricted_query.exe")" "${stack_env[@]}" "${native_first[@]}"
  echo "$arch $stack: restricted_query.exe loaded from beside it: $(markers "$root/beside") (exit code 0x$exit_code)"
  if [ "${#query_holes[@]}" -gt 0 ]; then
    check_launched
    [[ " $(markers "$root/beside") " == *" ${query_holes[0]}.loaded "* ]] ||
      problem "restricted_query.exe left '$(markers "$root/beside")', expected ${query_holes[0]}.loaded"
  else
    check_run 00000000
    [ -z "$(markers "$root/beside")" ] ||
      problem "restricted_query.exe's trace showed no open search, yet it loaded $(markers "$root/beside")"
  fi
  if [ "${#query_holes[@]}" -eq 0 ] && [ ${#case_problems[@]} -eq 0 ]; then
    skip_case "$control" "this Wine's provider makes no load by Wine's default search that a planted DLL could answer (restricted_query.exe's trace shows none, and none of the planted DLLs ran)"
  else
    end_case
  fi

  # Under Wine the system directory comes before the current directory, so a
  # DLL planted there runs only under a name that the system lacks: one of
  # those that the run looked for in vain.
  begin_case "$stack: control: the floor loads a planted DLL that the system lacks from the current directory"
  clear_markers
  launch_cwd=$root/current run_program none - "$(winpath "$root/app/floor.exe")" "${stack_env[@]}" "${native_first[@]}"
  check_launched
  echo "$arch $stack: the floor loaded from its current directory: $(markers "$root/current") (exit code 0x$exit_code)"
  found=
  for name in "${missing[@]}"; do
    [[ " $(markers "$root/current") " == *" $name.loaded "* ]] && found=$name
  done
  [ -n "$found" ] ||
    problem "the floor left '$(markers "$root/current")', expected one of: ${missing[*]}"
  end_case
}

for stack in wined3d dxvk; do planted_on_stack "$stack"; done
exe=$(winpath "$GRAYLARK_EXE")

# --- DXVK's dxvk.conf in the current directory -------------------------------
# DXVK reads a dxvk.conf from the current directory, unless DXVK_CONFIG_FILE
# names another. One there can run no code, but it changes what DXVK
# reports: d3d9.shaderModel = 2 makes any card fail (0xC0), and
# d3d9.customDeviceDesc renames the device that the box shows. The program
# moves to the system directory first thing, so one planted in the folder
# that it is started from changes nothing. dxdiag_dump.exe, which stays
# where it is started, shows that DXVK does read the planted file there, and
# DXVK_CONFIG_FILE, the user's own setting, still applies to the program.
if stack_run_settings dxvk ""; then
  dxvk_env=("${run_settings[@]}")
  conf_dir=$E2E_SCRATCH/planted-dlls/dxvk-conf
  rm -rf "$conf_dir"
  mkdir -p "$conf_dir"
  printf '%s\n' "d3d9.shaderModel = 2" "d3d9.customDeviceDesc = Planted" >"$conf_dir/dxvk.conf"
  dump=$(provider_dump dxvk_real_platform "${dxvk_env[@]}")
  expected_box 00000000 0 "$dump" "3.0 3.0 Yes Supported Supported" 1 >"$conf_dir/expected-box.out"

  begin_case "dxvk: a dxvk.conf planted in the current directory, /s: the verdict as normal"
  launch_cwd=$conf_dir run_program none - "$exe /s" "${dxvk_env[@]}"
  check_run 00000000
  end_case

  begin_case "dxvk: a dxvk.conf planted in the current directory, the box: the verdict and the device as normal"
  launch_cwd=$conf_dir run_program ok - "$exe" "${dxvk_env[@]}"
  check_run 00000000 "$conf_dir/expected-box.out"
  end_case

  begin_case "dxvk: control: dxdiag_dump.exe, which stays in its current directory, reads the planted dxvk.conf"
  (cd "$conf_dir" && e2e_wine "${dxvk_env[@]}" "$E2E_BIN/dxdiag_dump.exe") >"$case_dir/dump.txt" 2>/dev/null ||
    problem "dxdiag_dump.exe failed"
  got=$(dump_value "$case_dir/dump.txt" szDescription)
  [ "$got" = Planted ] || problem "device $got, expected Planted (d3d9.customDeviceDesc)"
  end_case

  begin_case "dxvk: control: the same dxvk.conf named by DXVK_CONFIG_FILE applies to the program (0xC0)"
  run_program none - "$exe /s" "${dxvk_env[@]}" "DXVK_CONFIG_FILE=$(winpath "$conf_dir/dxvk.conf")"
  check_run 000000C0
  end_case
fi

finish
