; The Windows installer: per machine into Program Files, in Chinese and English, silent with /S.
; cmake/Installer.cmake gives VERSION, EXE, LICENSES, ICON, OUTFILE, and SIGN (a command that
; signs the file named %1) when signing.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh

!define PRODUCT "Korvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane"
!define SETTINGS_KEY "Software\Korvane"
!define TRAY_CLASS "KorvaneTrayHost"
!define TRAY_REQUEST "KorvaneTrayRequest"
!define TRAY_END 2
; The uninstaller's name, like the installer's, must not contain the product's name: a copy of
; the program started while it runs would take it for a running copy.
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"
!ifdef SIGN
  !finalize '${SIGN}'
  !uninstfinalize '${SIGN}'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Korvane.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString StillRunning ${LANG_SIMPCHINESE} "Korvane 仍在运行，15 秒内没有退出。请从托盘菜单选择“退出”后再试。"
LangString StillRunning ${LANG_ENGLISH} "Korvane is still running and did not end within 15 s. Choose 退出 (Exit) in its tray menu, then try again."
LangString StartWithWindows ${LANG_SIMPCHINESE} "开机时启动"
LangString StartWithWindows ${LANG_ENGLISH} "Start with Windows"
LangString NeedsX64 ${LANG_SIMPCHINESE} "Korvane 需要 64 位 Windows 10 或 11。"
LangString NeedsX64 ${LANG_ENGLISH} "Korvane needs 64-bit Windows 10 or 11."

; Asks a running Korvane to end (the message its tray window takes from another copy) and waits
; up to 15 s until its program file can be written. Never kills it: when it still runs, setup
; stops with a message, or exit code 2 when silent.
!macro EndRunningCopy un
Function ${un}EndRunningCopy
  FindWindow $0 "${TRAY_CLASS}"
  ${If} $0 <> 0
    System::Call 'user32::RegisterWindowMessageW(w "${TRAY_REQUEST}") i .r1'
    SendMessage $0 $1 ${TRAY_END} 0 $2 /TIMEOUT=5000
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\Korvane.exe"
    Return
  ${EndIf}
  StrCpy $3 0
  ${Do}
    FindWindow $5 "${TRAY_CLASS}"
    ClearErrors
    FileOpen $4 "$INSTDIR\Korvane.exe" a
    ${IfNot} ${Errors}
      FileClose $4
      ${If} $5 = 0
        Return
      ${EndIf}
    ${EndIf}
    ${If} $3 >= 150
      ${ExitDo}
    ${EndIf}
    Sleep 100
    IntOp $3 $3 + 1
  ${Loop}
  MessageBox MB_ICONSTOP|MB_OK "$(StillRunning)" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro EndRunningCopy ""
!insertmacro EndRunningCopy "un."

!macro FirewallRules action
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="Korvane boards (UDP 8701)"'
  Pop $0
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="Korvane room displays (TCP 31002)"'
  Pop $0
  !if "${action}" == "add"
    ; The boards' datagrams and the room displays, from the local networks only.
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="Korvane boards (UDP 8701)" dir=in action=allow protocol=UDP localport=8701 remoteip=localsubnet program="$INSTDIR\Korvane.exe" enable=yes'
    Pop $0
    nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="Korvane room displays (TCP 31002)" dir=in action=allow protocol=TCP localport=31002 remoteip=localsubnet program="$INSTDIR\Korvane.exe" enable=yes'
    Pop $0
  !endif
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "$(NeedsX64)" /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; An upgrade goes where the earlier version is.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "Korvane" SecProgram
  SectionIn RO
  Call EndRunningCopy
  SetOutPath "$INSTDIR"
  File "/oname=Korvane.exe" "${EXE}"
  SetOutPath "$INSTDIR\licenses"
  File /r "${LICENSES}\*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\Korvane.lnk" "$INSTDIR\Korvane.exe" "" "$INSTDIR\Korvane.exe" 0
  !insertmacro FirewallRules add
  WriteRegDWORD HKLM "${SETTINGS_KEY}" "StartWithWindows" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Korvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Korvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Korvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Korvane applies this for each operator at their first start, once.
Section "$(StartWithWindows)" SecStart
  WriteRegDWORD HKLM "${SETTINGS_KEY}" "StartWithWindows" 1
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; Program files, shortcut, firewall rules and keys; never an operator's data folder (korvane-home).
Section "Uninstall"
  Call un.EndRunningCopy
  !insertmacro FirewallRules delete
  Delete "$SMPROGRAMS\Korvane.lnk"
  Delete "$INSTDIR\Korvane.exe"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ; The uninstalling user's own start value; other operators' Run values are out of reach.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Korvane"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
