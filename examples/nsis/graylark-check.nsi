; graylark-check.nsi: an installer that runs graylark.exe before it installs
; anything, and stops with a clear message when the graphics system does not
; meet the requirements.
;
;   makensis /DGRAYLARK_EXE=path\to\graylark.exe graylark-check.nsi
;   makensis /DGRAYLARK_EXE=... /DOUTFILE=out\mygame-check.exe graylark-check.nsi
;
; (makensis takes -D as well as /D; on Linux, write -D.)
;
; Package the x86 graylark.exe: it runs on every Windows, and a 32-bit
; installer that starts it never meets the failed 64-bit start of a Wine
; without its 64-bit preloader (about one start in 8000).
;
; graylark.exe travels inside the installer, is unpacked into $PLUGINSDIR (a
; temporary folder that the installer removes when it ends) and runs silently
; (/s): it shows nothing and hands its verdict back as its exit code.
;
;   0            every requirement is met: the installer goes on
;   -1           DirectX 9.0c or later was not detected
;   other codes  each set bit is one requirement that is not met
;
; ExecWait stores the exit code as a signed 32-bit number in decimal, so the
; code 0xFFFFFFFF arrives as "-1", and it is compared with -1 before any bit
; is looked at: -1 has every bit set.
;
; In silent mode (setup.exe /S) every MessageBox takes its /SD answer instead
; of waiting for one, and the installer's exit code tells the caller what
; happened (see the EXIT_ defines). For scripted runs and tests,
; /RESULT=<file> makes the installer append what it received and decided to
; that file, one "key=value" a line; without it nothing is written.

Unicode true
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef GRAYLARK_EXE
  !error "Pass the path of graylark.exe: makensis /DGRAYLARK_EXE=path\to\graylark.exe ${__FILE__}"
!endif
!ifndef OUTFILE
  !define OUTFILE "graylark-check-setup.exe"
!endif

; The installer's own exit codes.
!define EXIT_INSTALLED    0  ; the check passed and the installation ran
!define EXIT_CHECK_FAILED 3  ; graylark.exe did not start, or ended without a verdict
!define EXIT_NO_DIRECTX   4  ; DirectX 9.0c or later is missing
!define EXIT_UNMET        5  ; one or more requirements are not met

Name "Graylark Check Example"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Graylark Check Example"
ShowInstDetails show

Page instfiles

Var ResultFile  ; from /RESULT=, or empty

; Appends one line to the result file, when there is one.
!macro Result LINE
  ${If} $ResultFile != ""
    FileOpen $9 $ResultFile a
    FileSeek $9 0 END
    FileWrite $9 "${LINE}$\r$\n"
    FileClose $9
  ${EndIf}
!macroend
!define Result "!insertmacro Result"

; When bit MASK is set in the exit code $0, adds NAME to the list of names in
; $2 and TEXT to the list for the message in $3.
!macro UnmetRequirement MASK NAME TEXT
  IntOp $1 $0 & ${MASK}
  ${If} $1 <> 0
    StrCpy $2 "$2 ${NAME}"
    StrCpy $3 "$3$\r$\n  - ${TEXT}"
  ${EndIf}
!macroend
!define UnmetRequirement "!insertmacro UnmetRequirement"

Function .onInit
  ; Unpack graylark.exe into a temporary folder that goes when the installer ends.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\graylark.exe" "${GRAYLARK_EXE}"

  ; /RESULT=<file>: where to write what happened, for scripted runs and tests.
  ${GetParameters} $R0
  ${GetOptions} $R0 "/RESULT=" $ResultFile

  ; ExecWait sets the error flag when the program cannot be started, and it
  ; keeps a flag that was set before (GetOptions sets it when the option is
  ; missing): clear the flag first.
  ClearErrors
  ExecWait '"$PLUGINSDIR\graylark.exe" /s' $0
  ${If} ${Errors}  ; IfErrors, which also clears the flag
    ; The program did not start at all; $0 holds nothing useful then.
    ${Result} "started=no"
    ${Result} "branch=check-failed"
    MessageBox MB_OK|MB_ICONSTOP "The graphics check could not be run." /SD IDOK
    SetErrorLevel ${EXIT_CHECK_FAILED}
    Abort
  ${EndIf}
  ${Result} "started=yes"
  ${Result} "code=$0"

  ${If} $0 = 0
    ${Result} "branch=go-on"
    Return
  ${EndIf}

  ${If} $0 = -1
    ${Result} "branch=no-directx"
    MessageBox MB_OK|MB_ICONSTOP "DirectX 9.0c is missing.$\r$\n$\r$\n\
        Install DirectX 9.0c or later, then run this setup again." /SD IDOK
    SetErrorLevel ${EXIT_NO_DIRECTX}
    Abort
  ${EndIf}

  ; A check code uses only the bits 0x001 to 0x400. Anything else (a Windows
  ; status such as 0xC0000005) means that graylark.exe did not end by itself.
  IntOp $1 $0 & 0xFFFFF800
  ${If} $1 <> 0
    ${Result} "branch=check-failed"
    MessageBox MB_OK|MB_ICONSTOP "The graphics check ended unexpectedly (exit code $0)." \
        /SD IDOK
    SetErrorLevel ${EXIT_CHECK_FAILED}
    Abort
  ${EndIf}

  StrCpy $2 ""  ; the names of the unmet requirements
  StrCpy $3 ""  ; the same, as lines for the message
  ${UnmetRequirement} 0x001 LowGraphicsMemory   "less than 64 MB of display memory"
  ${UnmetRequirement} 0x002 NoDirect3D          "Direct3D 9 is not available"
  ${UnmetRequirement} 0x004 NoHalDevice         "no Direct3D 9 hardware device"
  ${UnmetRequirement} 0x008 NoReferenceDevice   "no Direct3D 9 reference device"
  ${UnmetRequirement} 0x010 NoSoftwareDevice    "no Direct3D 9 software device"
  ${UnmetRequirement} 0x020 DeviceCreateFailed  "a Direct3D 9 device cannot be created"
  ${UnmetRequirement} 0x040 VertexShaderBelow30 "vertex shader below 3.0"
  ${UnmetRequirement} 0x080 PixelShaderBelow30  "pixel shader below 3.0"
  ${UnmetRequirement} 0x100 NoPureDevice        "no pure device"
  ${UnmetRequirement} 0x200 NoOcclusionQuery    "no occlusion query"
  ${UnmetRequirement} 0x400 NoHardwareTnL       "no hardware transform and lighting"
  StrCpy $2 $2 "" 1  ; drop the leading blank
  ${Result} "branch=unmet"
  ${Result} "names=$2"
  MessageBox MB_OK|MB_ICONSTOP \
      "This computer's graphics system does not meet the requirements:$\r$\n$3" /SD IDOK
  SetErrorLevel ${EXIT_UNMET}
  Abort
FunctionEnd

Section "Install"
  ${Result} "installed=yes"
  ; SetOutPath $INSTDIR
  ; File "your-program.exe"
  SetErrorLevel ${EXIT_INSTALLED}
SectionEnd
