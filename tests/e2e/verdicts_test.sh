#!/usr/bin/env bash
# The three verdicts of the real program under Wine, and what the switches do
# to each: the whole message box (caption, icon, buttons, every line of the
# text) and the full 32-bit exit code.
#
# Each verdict is the answer of one Direct3D 9 stack: Wine's own wined3d and
# DXVK (tests/script_support.sh). Wine's and DXVK's own settings move the
# real platform, for this one process, into the other verdicts. The texts that the provider gives (device, driver, memory)
# change with them, so they are read from the provider under the same
# settings; the rest of the expected message follows from the report format.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

exe=$(winpath "$GRAYLARK_EXE")

# Platform settings: the verdict that each must give, on each Direct3D 9
# stack (tests/script_support.sh). On DXVK, DXVK_CONFIG sets DXVK's own
# options for the run, as a dxvk.conf would.
#   stack | name | what the platform must be able to do (platform_cannot) |
#   settings (NAME=VALUE, or NAME+=VALUE to append) | run value | capabilities shown
#   capabilities: vertex shader, pixel shader, pure device, occlusion query,
#   transform & light; NA is the not-available text.
# "aborted": DXVK without a Vulkan driver throws from Direct3DCreate9, which
# Wine's provider calls, and nothing catches it: the C++ runtime ends the
# process (abort, exit code 3) before the program can judge anything, so no
# box is shown in any mode. Installers read the 3 as a failing verdict. That
# it is the platform's end and not a verdict shows in the provider tool,
# which ends the same way inside the provider, before it prints anything.
settings=$(cat <<'TABLE'
wined3d | real platform              | -                      |                                                       | 00000000 | 3.0 3.0 Yes Supported Supported
wined3d | shader model 2             | wined3d-shader-model-2 | WINE_D3D_CONFIG=MaxShaderModelVS=2;MaxShaderModelPS=2 | 000000C0 | 2.0 2.0 Yes Supported Supported
wined3d | 32 MB video memory         | -                      | WINE_D3D_CONFIG=VideoMemorySize=32                    | 00000001 | 3.0 3.0 Yes Supported Supported
wined3d | no 3D renderer             | -                      | WINE_D3D_CONFIG=renderer=no3d                         | 000000E0 | 0.0 0.0 Yes NA Supported
wined3d | Vulkan renderer, lavapipe  | -                      | WINE_D3D_CONFIG=renderer=vulkan VK_ICD_FILENAMES=@lavapipe | 00000000 | 3.0 3.0 Yes Supported Supported
wined3d | Vulkan renderer, no driver | -                      | WINE_D3D_CONFIG=renderer=vulkan VK_ICD_FILENAMES=@none | 00000002 | NA NA NA NA NA
wined3d | no DirectX provider        | -                      | WINEDLLOVERRIDES+=dxdiagn=d                           | FFFFFFFF | NA NA NA NA NA
dxvk    | real platform              | -                      |                                                       | 00000000 | 3.0 3.0 Yes Supported Supported
dxvk    | shader model 2             | -                      | DXVK_CONFIG=d3d9.shaderModel=2                        | 000000C0 | 2.0 2.0 Yes Supported Supported
dxvk    | shader model 1             | -                      | DXVK_CONFIG=d3d9.shaderModel=1                        | 000000C0 | 1.1 1.4 Yes Supported Supported
dxvk    | no Vulkan driver           | -                      | VK_ICD_FILENAMES=@none                                | aborted  | -
dxvk    | no DirectX provider        | -                      | WINEDLLOVERRIDES+=dxdiagn=d                           | FFFFFFFF | NA NA NA NA NA
TABLE
)

# Switches, and the answer given when the box asks.
#   tail after the program name | answer to a question
switches=$(cat <<'TABLE'
     | -
/p   | yes
/p   | no
/s   | -
/s /p| -
TABLE
)


# DXVK names its driver version so; Wine's provider asks Direct3D 9 for it.
dxvk_driver_version=32767.65535.65535.65535

while IFS='|' read -r stack name need assignments value caps; do
  stack=$(trim "$stack"); name="$(trim "$stack"): $(trim "$name")"; need=$(trim "$need")
  assignments=$(trim "$assignments"); value=$(trim "$value"); caps=$(trim "$caps")
  row_run_settings "$name, every switch" "$stack" "$need" "$assignments" || continue
  env_args=("${run_settings[@]}")
  if [ "$value" = aborted ]; then
    begin_case "$name: the provider's own call ends a process that only asks it (exit code 3, no report)"
    dump_status=0
    e2e_wine "${env_args[@]}" "$E2E_BIN/dxdiag_dump.exe" >"$case_dir/dump.out" 2>"$case_dir/dump.err" ||
      dump_status=$?
    [ "$dump_status" = 3 ] || problem "dxdiag_dump.exe ended with $dump_status, expected 3"
    if grep -q '^provider=' "$case_dir/dump.out"; then
      problem "the provider answered: the platform did not end the process:" "$(head -3 "$case_dir/dump.out")"
    fi
    end_case
    seen=
    while IFS='|' read -r tail _; do
      tail=$(trim "$tail")
      [[ $seen == *"[$tail]"* ]] && continue  # no answer to tell two runs apart
      seen+="[$tail]"
      begin_case "$name, ${tail:-no switch}: the platform ends the process, exit code 3, no box"
      # A box would never be answered: the launcher's bound then fails the case.
      run_program none - "$exe${tail:+ $tail}" "${env_args[@]}"
      check_run 00000003
      end_case
    done <<<"$switches"
    continue
  fi
  dump=$(provider_dump "$(printf '%s' "$name" | tr -c 'A-Za-z0-9' _)" "${env_args[@]}")
  if [ "$stack" = dxvk ] && [ "$value" != FFFFFFFF ]; then
    # Otherwise every DXVK row could be wined3d's answer.
    begin_case "$name: Direct3D 9 is DXVK's (the provider reports its driver version)"
    got=$(dump_value "$dump" szDriverVersion)
    [ "$got" = "$dxvk_driver_version" ] || problem "driver version $got, expected $dxvk_driver_version"
    end_case
  fi
  while IFS='|' read -r tail answer; do
    tail=$(trim "$tail"); answer=$(trim "$answer")
    line=$exe
    [ -n "$tail" ] && line="$exe $tail"
    silent=0; prompt=0
    [[ $tail == */s* ]] && silent=1
    [[ $tail == */p* ]] && prompt=1
    ask=0
    [ $silent = 0 ] && [ $prompt = 1 ] && [ "$value" != 00000000 ] && ask=1
    label="$name, ${tail:-no switch}"
    if [ $ask = 1 ]; then label+=", answered $answer"; elif [ $silent = 0 ]; then label+=", OK"; fi
    begin_case "$label"
    if [ $silent = 1 ]; then
      # Nothing is shown, no question asked: the exit code is the verdict.
      run_program none - "$line" "${env_args[@]}"
      check_run "$value"
    else
      press=ok; want=$value
      if [ $ask = 1 ]; then
        press=$answer
        [ "$answer" = yes ] && want=00000000
      fi
      expected_box "$value" "$ask" "$dump" "$caps" "$(button_id "$press")" >"$case_dir/expected-box.out"
      run_program "$press" - "$line" "${env_args[@]}"
      check_run "$want" "$case_dir/expected-box.out"
    fi
    end_case
  done <<<"$switches"
done <<<"$settings"

finish
