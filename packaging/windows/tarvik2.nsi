; The Windows installer: TARVIK2 into Program Files, a Start-menu entry, and an uninstaller
; that takes away exactly what was installed. Made by scripts/windows with
;   makensis -DVERSION=1.5 -DSTAGE=folder -DOUT=file.exe tarvik2.nsi
; where STAGE holds the program with every DLL and plugin it needs, as the portable zip does.

; A 64-bit installer: it runs where the program does, and needs no 32-bit layer (nor Wine's).
Target amd64-unicode

Name "TARVIK2 ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\TARVIK2"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TARVIK2"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "TARVIK2"
  ; The Start-menu entry is every user's, as the program in Program Files is.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !include "${STAGE}.files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\TARVIK2"
  CreateShortcut "$SMPROGRAMS\TARVIK2\TARVIK2.lnk" "$INSTDIR\TARVIK2.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "TARVIK2"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "TARVIK2 team"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\TARVIK2.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; The files one by one, never the folder as a whole: a folder the user chose may hold
  ; other things.
  !include "${STAGE}.unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\TARVIK2\TARVIK2.lnk"
  RMDir "$SMPROGRAMS\TARVIK2"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
