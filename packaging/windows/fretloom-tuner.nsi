; The tuner's Windows installer: the program and its six reference tones in
; the one folder the program plays them from, a Start-menu shortcut, and an
; uninstaller in Add/Remove Programs that takes away exactly these.
;   makensis -DARCH=x86|amd64 -DPROGRAM=exe -DTONES=folder -DOUTFILE=setup.exe fretloom-tuner.nsi
; ARCH x86 makes the classic 32-bit installer (for the i686 program), amd64 a
; 64-bit one (for the x86-64 program).

!ifndef ARCH | PROGRAM | TONES | OUTFILE
  !error "define ARCH, PROGRAM, TONES and OUTFILE"
!endif

Unicode true
; No copyright line is given for the tuner; NSIS asks for one otherwise.
!pragma warning disable 9100
Target ${ARCH}-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

Name "Fretloom Tuner"
OutFile "${OUTFILE}"
; The program looks for its tones here, whatever this system calls its
; program folder, so the folder is fixed and the directory page left out.
InstallDir "C:\Program Files\Fretloom"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FretloomTuner"
!define TONE_FILES "E3.wav B2.wav G2.wav D.wav A.wav E.wav"

VIProductVersion 1.0.0.0
VIFileVersion 1.0.0.0
VIAddVersionKey ProductName "FretloomTuner"
VIAddVersionKey ProductVersion "1.00"
VIAddVersionKey FileVersion "1.00"
VIAddVersionKey FileDescription "Fretloom Tuner Setup"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro SetViews
  SetShellVarContext all
  !if ${ARCH} == amd64
    SetRegView 64
  !endif
!macroend

Section "Fretloom Tuner"
  !insertmacro SetViews
  SetOutPath "$INSTDIR"
  File "/oname=Fretloom Tuner.exe" "${PROGRAM}"
  File "${TONES}/E3.wav"
  File "${TONES}/B2.wav"
  File "${TONES}/G2.wav"
  File "${TONES}/D.wav"
  File "${TONES}/A.wav"
  File "${TONES}/E.wav"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Fretloom Tuner.lnk" "$INSTDIR\Fretloom Tuner.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Fretloom Tuner"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "1.00"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\Fretloom Tuner.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !insertmacro SetViews
  Delete "$SMPROGRAMS\Fretloom Tuner.lnk"
  Delete "$INSTDIR\Fretloom Tuner.exe"
  Delete "$INSTDIR\E3.wav"
  Delete "$INSTDIR\B2.wav"
  Delete "$INSTDIR\G2.wav"
  Delete "$INSTDIR\D.wav"
  Delete "$INSTDIR\A.wav"
  Delete "$INSTDIR\E.wav"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only if empty: whatever the user put there stays, and so does the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
