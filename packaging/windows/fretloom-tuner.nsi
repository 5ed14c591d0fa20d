; The tuner's Windows installer: the program and its six reference tones in
; the one folder the program plays them from, a Start-menu shortcut, and an
; uninstaller in Add/Remove Programs that takes away exactly these.
;   makensis -DARCH=x86|amd64 -DVERSION=1.00 -DFILE_VERSION=1.0.0.0 -DPROGRAM=exe -DTONES=folder
;            -DTONE_LIST=tones.nsh -DOUTFILE=setup.exe fretloom-tuner.nsi
; ARCH x86 makes the classic 32-bit installer (for the i686 program), amd64 a
; 64-bit one (for the x86-64 program). VERSION and FILE_VERSION come from the
; project's version, TONE_LIST from the names make-tones listed in TONES
; (scripts/build-windows.sh writes both).
;
; Both installers install the same files into the same folder, so either one
; run over an install by the other replaces it: an upgrade, or a switch
; between 32 and 64 bits, with one entry in Add/Remove Programs afterwards.

!ifndef ARCH | VERSION | FILE_VERSION | PROGRAM | TONES | TONE_LIST | OUTFILE
  !error "define ARCH, VERSION, FILE_VERSION, PROGRAM, TONES, TONE_LIST and OUTFILE"
!endif

Unicode true
; No copyright line is given for the tuner; NSIS asks for one otherwise.
!pragma warning disable 9100
Target ${ARCH}-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
; !macro TheTones DO FOLDER: ${DO} for each tone file, its name after FOLDER.
!include "${TONE_LIST}"

Name "Fretloom Tuner"
OutFile "${OUTFILE}"
; The program looks for its tones here, whatever this system calls its
; program folder: the folder is fixed, .onInit overrides /D, and there is no
; directory page.
!define INSTALL_FOLDER "C:\Program Files\Fretloom"
InstallDir "${INSTALL_FOLDER}"

!define PROGRAM_FILE "Fretloom Tuner.exe"
; The class of the tuner's window, by which a running tuner is found.
!define WINDOW_CLASS "FretloomTuner.frmTuner"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FretloomTuner"
!define PUBLISHER "Fretloom"

VIProductVersion ${FILE_VERSION}
VIFileVersion ${FILE_VERSION}
VIAddVersionKey ProductName "FretloomTuner"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Fretloom Tuner Setup"
VIAddVersionKey CompanyName "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start Fretloom Tuner"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running tuner holds its program file, which then can be neither replaced
; nor removed. Ask the user to close it; a silent run ends at once, having
; changed nothing, with exit code 2.
!macro RefuseWhileTheTunerRuns
  retry:
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 != 0
      ${IfNot} ${Silent}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "Fretloom Tuner is running. Close it, then choose Retry." IDRETRY retry
      ${EndIf}
      SetErrorLevel 2
      Quit
    ${EndIf}
!macroend

; The program file goes first: if it cannot (a tuner this run could not see
; still has it), the run stops before anything else has changed.
!macro RemoveTheProgramOrStop
  Delete "$INSTDIR\${PROGRAM_FILE}"
  ${If} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    SetErrorLevel 2
    MessageBox MB_OK|MB_ICONSTOP "Fretloom Tuner is running and cannot be replaced or removed. Close it and try again." /SD IDOK
    Abort
  ${EndIf}
!macroend

; The entry lives in one registry view, the running installer's own; the
; other installer writes it in the other one. Both are cleared so that only
; one entry is ever listed.
!macro RemoveTheEntries
  SetRegView 32
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} ${RunningX64}
    SetRegView 64
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
  !insertmacro OwnView
!macroend

!macro OwnView
  !if ${ARCH} == amd64
    SetRegView 64
  !else
    SetRegView default
  !endif
!macroend

!macro TheTunersFiles DO
  !insertmacro ${DO} "$INSTDIR\${PROGRAM_FILE}"
  !insertmacro TheTones ${DO} "$INSTDIR\"
  !insertmacro ${DO} "$INSTDIR\Uninstall.exe"
!macroend

!macro InstallFile FILE
  File "${FILE}"
!macroend

!macro DeleteFile FILE
  Delete "${FILE}"
!macroend

!macro CountIfLeft FILE
  ${If} ${FileExists} "${FILE}"
    IntOp $1 $1 + 1
  ${EndIf}
!macroend

Function .onInit
  StrCpy $INSTDIR "${INSTALL_FOLDER}"
  !insertmacro RefuseWhileTheTunerRuns
FunctionEnd

Section "Fretloom Tuner"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro RemoveTheProgramOrStop
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  !insertmacro TheTones InstallFile "${TONES}/"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Fretloom Tuner.lnk" "$INSTDIR\${PROGRAM_FILE}"

  !insertmacro RemoveTheEntries
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Fretloom Tuner"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${PROGRAM_FILE}$\",0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Add/Remove Programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  StrCpy $INSTDIR "${INSTALL_FOLDER}"
  !insertmacro RefuseWhileTheTunerRuns
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro RemoveTheProgramOrStop
  !insertmacro TheTunersFiles DeleteFile
  Delete "$SMPROGRAMS\Fretloom Tuner.lnk"
  ; Only if empty: whatever the user put there stays, and so does the folder.
  RMDir "$INSTDIR"
  ; The entry goes only with the last of the tuner's files, so whatever is
  ; left can still be uninstalled.
  StrCpy $1 0
  !insertmacro TheTunersFiles CountIfLeft
  ${If} $1 == 0
    !insertmacro RemoveTheEntries
  ${EndIf}
SectionEnd
