@echo off
rem check.cmd: runs graylark.exe (from this script's folder) silently and
rem branches on its verdict, the program's exit code:
rem   0            every requirement is met: go on
rem   -1           DirectX 9.0c or later was not detected
rem   other codes  each set bit is one requirement that is not met
rem cmd reads the exit code as a signed 32-bit number, so 0xFFFFFFFF is -1.
rem This script ends with 0 when the check passed, 4 when DirectX is missing,
rem 5 when requirements are not met and 3 when the check gave no verdict.
setlocal

rem A graylark.exe that is there but cannot start (a damaged copy) gives no
rem verdict: start reports an error and leaves an ERRORLEVEL that cmd cannot
rem tell from a check code (1 under Wine). An installer that must tell the
rem two apart checks the start itself, as the NSIS example does.
if not exist "%~dp0graylark.exe" goto not_found
start "" /wait "%~dp0graylark.exe" /s
set code=%ERRORLEVEL%
echo graylark.exe exit code: %code%

if "%code%"=="0" goto go_on
if "%code%"=="-1" goto no_directx

rem A check code uses only the bits 0x001 to 0x400; anything else (a Windows
rem status such as 0xC0000005) means that graylark.exe did not end by itself.
set /a "other=code & ~0x7FF"
if not "%other%"=="0" goto check_failed

set names=
call :unmet 0x001 LowGraphicsMemory
call :unmet 0x002 NoDirect3D
call :unmet 0x004 NoHalDevice
call :unmet 0x008 NoReferenceDevice
call :unmet 0x010 NoSoftwareDevice
call :unmet 0x020 DeviceCreateFailed
call :unmet 0x040 VertexShaderBelow30
call :unmet 0x080 PixelShaderBelow30
call :unmet 0x100 NoPureDevice
call :unmet 0x200 NoOcclusionQuery
call :unmet 0x400 NoHardwareTnL
echo The graphics system does not meet the requirements:%names%
exit /b 5

:go_on
echo The graphics system meets the requirements: go on.
rem ... the rest of the installation goes here ...
exit /b 0

:no_directx
echo DirectX 9.0c is missing.
exit /b 4

:not_found
echo graylark.exe was not found next to this script.
exit /b 3

:check_failed
echo The graphics check ended unexpectedly.
exit /b 3

rem Adds the name %2 to the list when the bit %1 is set in the exit code.
:unmet
set /a "bit=code & %1"
if not "%bit%"=="0" set names=%names% %2
exit /b 0
