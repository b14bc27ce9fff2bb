; The Windows installer: TARVIK2 and tarvik2-cli into Program Files, a Start-menu entry, the
; folder on the system's PATH (so that tarvik2-cli runs from any console), and an uninstaller
; that takes away exactly what was installed. Made by scripts/windows with
;   makensis -DVERSION=1.5 -DSTAGE=folder -DOUT=file.exe tarvik2.nsi
; where STAGE holds the program with every DLL and plugin it needs, as the portable zip does.

!include WinMessages.nsh

; A 64-bit installer: it runs where the program does, and needs no 32-bit layer (nor Wine's).
Target amd64-unicode

Name "TARVIK2 ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\TARVIK2"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TARVIK2"
; The system's PATH, every user's, as Windows keeps it.
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Var PathEntriesLeft ; how many entries of the PATH were kept

; $1 := the PATH in $0 without any entry that is $INSTDIR (in any case), every other entry
; and every separator between them as it stood; PathEntriesLeft counts what was kept.
!macro PathWithout un
Function ${un}PathWithout
  Push $2
  Push $3
  Push $4
  StrCpy $1 ""
  StrCpy $PathEntriesLeft 0
  next_entry:
    StrCpy $3 0
    scan:
      StrCpy $4 $0 1 $3
      StrCmp $4 "" entry_found
      StrCmp $4 ";" entry_found
      IntOp $3 $3 + 1
      Goto scan
    entry_found:
    StrCpy $2 $0 $3
    StrCmp $2 "$INSTDIR" entry_done
    IntCmp $PathEntriesLeft 0 first_entry
      StrCpy $1 "$1;$2"
      Goto entry_kept
    first_entry:
      StrCpy $1 $2
    entry_kept:
    IntOp $PathEntriesLeft $PathEntriesLeft + 1
    entry_done:
    StrCmp $4 "" path_done
    IntOp $3 $3 + 1
    StrCpy $0 $0 "" $3
    Goto next_entry
  path_done:
  Pop $4
  Pop $3
  Pop $2
FunctionEnd
!macroend
!insertmacro PathWithout ""
!insertmacro PathWithout "un."

; NSIS holds ${NSIS_MAX_STRLEN} characters in a string: a longer PATH would come back cut
; short, and is left alone rather than written back so.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 300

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

  ; tarvik2-cli.exe on every user's PATH: the folder appended, where it is not there yet.
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrCpy $5 $0
  StrLen $2 $0
  IntCmp $2 ${PATH_LIMIT} 0 0 path_too_long
  Call PathWithout
  StrCmp $1 $5 0 path_done
  StrCmp $5 "" 0 +3
    StrCpy $5 "$INSTDIR"
    Goto +2
  StrCpy $5 "$5;$INSTDIR"
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $5
  ; The uninstaller takes off only what this installer put on.
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  Goto path_done
  path_too_long:
    DetailPrint "The system's PATH is too long to be changed here: $INSTDIR was not added to it."
  path_done:
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  IntCmp $0 1 0 path_done path_done
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $2 $0
  IntCmp $2 ${PATH_LIMIT} 0 0 path_done
  Call un.PathWithout
  StrCmp $1 "" 0 +3
    DeleteRegValue HKLM "${ENVIRONMENT_KEY}" "Path"
    Goto +2
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  path_done:
  ; The files one by one, never the folder as a whole: a folder the user chose may hold
  ; other things.
  !include "${STAGE}.unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\TARVIK2\TARVIK2.lnk"
  RMDir "$SMPROGRAMS\TARVIK2"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
