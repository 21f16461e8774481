; graylark-check.iss: an Inno Setup installer that runs graylark.exe before it
; installs anything, and stops with a clear message when the graphics system
; does not meet the requirements.
;
;   ISCC.exe /DGRAYLARK_EXE=path\to\graylark.exe graylark-check.iss
;   ISCC.exe /DGRAYLARK_EXE=... /Oout /Fmygame-check graylark-check.iss
;
; Package the x86 graylark.exe: it runs on every Windows, and a 32-bit
; setup that starts it never meets the failed 64-bit start of a Wine without
; its 64-bit preloader (about one start in 8000).
;
; graylark.exe travels inside the setup ([Files], dontcopy), is unpacked into
; {tmp} (a temporary folder that Setup removes when it ends) and runs silently
; (/s): it shows nothing and hands its verdict back as its exit code. Without
; /s it shows its verdict in a message box first, and Setup, silent or not,
; waits until someone closes it.
;
;   0            every requirement is met: Setup goes on
;   -1           DirectX 9.0c or later was not detected
;   other codes  each set bit is one requirement that is not met
;
; Exec stores the exit code in an Integer, a signed 32-bit number, so the code
; 0xFFFFFFFF arrives as -1, and it is compared with -1 before any bit is
; looked at: -1 has every bit set.
;
; To let the user continue anyway, run graylark.exe with /p instead of /s, and
; SW_SHOW instead of SW_HIDE: a failing verdict then asks "Do you want to
; continue?", and Yes makes its exit code 0. Or ask in InitializeSetup (a
; SuppressibleMsgBox with MB_YESNO) and return True on Yes.
;
; Every message goes through SuppressibleMsgBox, so that
; setup.exe /VERYSILENT /SUPPRESSMSGBOXES takes the default answer instead of
; waiting. Setup's exit code tells the caller what happened. Inno Setup sets
; it itself, and when InitializeSetup returns False it is always 1, whatever
; the reason; the script can only change the code of a setup that ran to its
; end (GetCustomSetupExitCode). So, unlike the NSIS example, every stop gives 1:
;
;   0  the check passed and the installation ran
;   1  the check stopped Setup: graylark.exe did not start or ended without a
;      verdict, DirectX 9.0c is missing, or a requirement is not met
;
; Which of these it was is in Setup's log (/LOG=<file>). For scripted runs
; and tests, /RESULT=<file> makes Setup append what it received and decided
; to that file, one "key=value" a line; without it nothing is written.

#ifndef GRAYLARK_EXE
  #error Pass the path of graylark.exe: ISCC /DGRAYLARK_EXE=path\to\graylark.exe graylark-check.iss
#endif

[Setup]
AppName=Graylark Check Example
AppVersion=1.0
DefaultDirName={localappdata}\Graylark Check Example
PrivilegesRequired=lowest
Uninstallable=no
DisableWelcomePage=yes
DisableDirPage=yes
DisableProgramGroupPage=yes
DisableReadyPage=yes
OutputBaseFilename=graylark-check-setup

[Files]
Source: "{#GRAYLARK_EXE}"; DestName: "graylark.exe"; Flags: dontcopy
; Source: "your-program.exe"; DestDir: "{app}"

[Code]
var
  ResultFile: String;  { from /RESULT=, or empty }

{ Appends one line to the result file, when there is one. }
procedure WriteResult(const Line: String);
begin
  if ResultFile <> '' then
    SaveStringToFile(ResultFile, Line + #13#10, True);
end;

{ When bit Mask is set in Code, adds Name to Names and Text to Lines. }
procedure UnmetRequirement(Code, Mask: Integer; const Name, Text: String;
  var Names, Lines: String);
begin
  if (Code and Mask) <> 0 then
  begin
    Names := Names + ' ' + Name;
    Lines := Lines + #13#10 + '  - ' + Text;
  end;
end;

procedure Stop(const Text: String);
begin
  SuppressibleMsgBox(Text, mbCriticalError, MB_OK, IDOK);
end;

function InitializeSetup(): Boolean;
var
  Code: Integer;
  Names, Lines: String;
begin
  Result := False;
  { /RESULT=<file>: where to write what happened, for scripted runs and tests. }
  ResultFile := ExpandConstant('{param:RESULT|}');

  // Unpack graylark.exe into {tmp}, which goes when Setup ends.
  ExtractTemporaryFile('graylark.exe');
  if not Exec(ExpandConstant('{tmp}\graylark.exe'), '/s', ExpandConstant('{tmp}'),
      SW_HIDE, ewWaitUntilTerminated, Code) then
  begin
    { The program did not start at all; Code is a Windows error code then
      (193, ERROR_BAD_EXE_FORMAT, for a damaged file), not its exit code. }
    WriteResult('started=no');
    WriteResult('branch=check-failed');
    Log('graylark.exe did not start: ' + SysErrorMessage(Code));
    Stop('The graphics check could not be run (error ' + IntToStr(Code) + ').');
    Exit;
  end;
  WriteResult('started=yes');
  WriteResult('code=' + IntToStr(Code));
  Log('graylark.exe exit code: ' + IntToStr(Code));

  if Code = 0 then
  begin
    WriteResult('branch=go-on');
    Result := True;
    Exit;
  end;

  if Code = -1 then
  begin
    WriteResult('branch=no-directx');
    Stop('DirectX 9.0c is missing.' + #13#10#13#10 +
      'Install DirectX 9.0c or later, then run this setup again.');
    Exit;
  end;

  { A check code uses only the bits $001 to $400. Anything else (a Windows
    status such as $C0000005) means that graylark.exe did not end by itself. }
  if (Code and not $7FF) <> 0 then
  begin
    WriteResult('branch=check-failed');
    Stop('The graphics check ended unexpectedly (exit code ' + IntToStr(Code) + ').');
    Exit;
  end;

  Names := '';  { the names of the unmet requirements }
  Lines := '';  { the same, as lines for the message }
  UnmetRequirement(Code, $001, 'LowGraphicsMemory', 'less than 64 MB of display memory', Names, Lines);
  UnmetRequirement(Code, $002, 'NoDirect3D', 'Direct3D 9 is not available', Names, Lines);
  UnmetRequirement(Code, $004, 'NoHalDevice', 'no Direct3D 9 hardware device', Names, Lines);
  UnmetRequirement(Code, $008, 'NoReferenceDevice', 'no Direct3D 9 reference device', Names, Lines);
  UnmetRequirement(Code, $010, 'NoSoftwareDevice', 'no Direct3D 9 software device', Names, Lines);
  UnmetRequirement(Code, $020, 'DeviceCreateFailed', 'a Direct3D 9 device cannot be created', Names, Lines);
  UnmetRequirement(Code, $040, 'VertexShaderBelow30', 'vertex shader below 3.0', Names, Lines);
  UnmetRequirement(Code, $080, 'PixelShaderBelow30', 'pixel shader below 3.0', Names, Lines);
  UnmetRequirement(Code, $100, 'NoPureDevice', 'no pure device', Names, Lines);
  UnmetRequirement(Code, $200, 'NoOcclusionQuery', 'no occlusion query', Names, Lines);
  UnmetRequirement(Code, $400, 'NoHardwareTnL', 'no hardware transform and lighting', Names, Lines);
  Delete(Names, 1, 1);  { the leading blank }
  WriteResult('branch=unmet');
  WriteResult('names=' + Names);
  Stop('This computer''s graphics system does not meet the requirements:' + #13#10 + Lines);
end;

procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssPostInstall then
    WriteResult('installed=yes');
end;
