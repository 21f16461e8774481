#!/usr/bin/env bash
# The Inno Setup example (examples/inno/graylark-check.iss) around the real
# graylark.exe of this preset, built with ISCC and run under Wine.
#
# Silent runs (/VERYSILENT /SUPPRESSMSGBOXES) on the machines, both Direct3D 9 stacks, of
# lib.sh's table machines. Each case checks the whole result file (what Setup
# received from Exec and which branch it took) and Setup's own exit code. A
# silent run that showed a message box would wait for it and fail by its time
# bound.
#
# Then a package whose graylark.exe cannot start (a truncated copy, and a file
# that is no program at all): Exec returns False, and there is no exit code.
# Then two failing machines (DXVK with shader model 2, no provider) without /VERYSILENT /SUPPRESSMSGBOXES: the
# message box that an installer author's users see, read and closed with the
# message-box helper.
# shellcheck source=tests/installer/lib.sh
source "$(dirname "$0")/lib.sh"
need_wine_session "$@"

use_scratch inno
use_installer inno

installer=$scratch/graylark-check-setup.exe
build_installer "$installer" "$GRAYLARK_EXE"

check_machines "$installer"
check_broken_packages
check_message_boxes "$installer"

finish
