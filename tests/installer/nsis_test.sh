#!/usr/bin/env bash
# The NSIS example (examples/nsis/graylark-check.nsi) around the real
# graylark.exe of this preset, built with makensis and run under Wine.
#
# Silent runs (/S) on the machines of lib.sh's table machines, on both
# Direct3D 9 stacks. Each
# case checks the whole result file (what the installer received from
# ExecWait and which branch it took) and the installer's own exit code. A
# silent run that showed a message box would wait for it and fail by its time
# bound.
#
# Then a package whose graylark.exe cannot start (a truncated copy, and a file
# that is no program at all): the error flag of ExecWait, and no exit code.
# Then two failing machines (DXVK with shader model 2, no provider) without /S: the message box that an
# installer author's users see, read and closed with the message-box helper.
# shellcheck source=tests/installer/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

use_scratch nsis
use_installer nsis

installer=$scratch/graylark-check-setup.exe
build_installer "$installer" "$GRAYLARK_EXE"

check_machines "$installer"
check_broken_packages
check_message_boxes "$installer"

finish
