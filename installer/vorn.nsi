; Vorn's Windows installer: a per-user install (no administrator is asked) under
; %LOCALAPPDATA%\Programs\Vorn with a Start-menu shortcut, the vorn:// link handler and an entry
; in the list of installed programs, all under HKCU. /S installs silently; that is how the
; updater starts it as the old program ends. The uninstaller keeps the user's messages and
; settings unless asked (a question, or /REMOVEDATA when silent).
;
; Built by the Windows build's target vorn-setup, or by hand:
;   makensis -DVERSION=1.4.0 -DVORN_EXE=vorn.exe -DICON=icons/icon.ico \
;            -DOUTFILE=vorn-setup-1.4.0-x64.exe [-DWEBVIEW2_LOADER=WebView2Loader.dll] vorn.nsi
; Plugins are left out on purpose: the script needs nothing a plugin gives, and the 64-bit
; build has no plugin set to rely on everywhere it is made.

Target amd64-unicode
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh

!macro Require NAME
  !ifndef ${NAME}
    !error "-D${NAME}=... is required (see the top of vorn.nsi)"
  !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require VORN_EXE
!insertmacro Require ICON
!insertmacro Require OUTFILE

; How often, half a second apart, a file still held by a Vorn that is ending is tried before
; the install gives up: the updater starts this installer just before the old program exits.
!ifndef FREE_TRIES
  !define FREE_TRIES 60
!endif

!define PRODUCT "Vorn"
!define PUBLISHER "Vorn developers"
!define DATA_DIR "pub.vorn.client"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorn"
!define URL_KEY "Software\Classes\vorn"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
ManifestDPIAware true
InstallDir "$LOCALAPPDATA\Programs\Vorn"
; A later version goes where the earlier one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Waits until the file $0 can be deleted and deletes it; a running program's files cannot be.
; $1 comes back "1" when it is gone (or was never there), "0" when the user gave up.
!macro WaitUntilFreeBody
  StrCpy $1 1
  StrCpy $2 0
  ${DoWhile} ${FileExists} "$0"
    ClearErrors
    Delete "$0"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $2 >= ${FREE_TRIES}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is still running and holds $0.$\r$\nClose ${PRODUCT} and retry." \
        /SD IDCANCEL IDRETRY again
      StrCpy $1 0
      ${Break}
      again:
      StrCpy $2 0
    ${EndIf}
    Sleep 500
  ${Loop}
!macroend

Function WaitUntilFree
  !insertmacro WaitUntilFreeBody
FunctionEnd

Function un.WaitUntilFree
  !insertmacro WaitUntilFreeBody
FunctionEnd

!macro FreeOrAbort FILE PREFIX
  StrCpy $0 "${FILE}"
  Call ${PREFIX}WaitUntilFree
  ${If} $1 != 1
    DetailPrint "Cannot replace $0: ${PRODUCT} is still running."
    SetErrorLevel 2
    Abort
  ${EndIf}
!macroend

Section "Vorn"
  SetOutPath "$INSTDIR"
  !insertmacro FreeOrAbort "$INSTDIR\vorn.exe" ""
  File "/oname=vorn.exe" "${VORN_EXE}"
  !ifdef WEBVIEW2_LOADER
    !insertmacro FreeOrAbort "$INSTDIR\WebView2Loader.dll" ""
    File "/oname=WebView2Loader.dll" "${WEBVIEW2_LOADER}"
  !endif
  ; What an update set aside while the old program still ran.
  Delete "$INSTDIR\vorn.exe.old"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vorn.exe" "" "$INSTDIR\vorn.exe" 0

  WriteRegStr HKCU "${URL_KEY}" "" "URL:${PRODUCT}"
  WriteRegStr HKCU "${URL_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${URL_KEY}\DefaultIcon" "" "$INSTDIR\vorn.exe,0"
  WriteRegStr HKCU "${URL_KEY}\shell\open\command" "" '"$INSTDIR\vorn.exe" "%1"'

  ; Written last: an install that stopped short is not listed as done.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vorn.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !insertmacro FreeOrAbort "$INSTDIR\vorn.exe" "un."
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\vorn.exe.old"
  ; Installers the updater downloaded and ran.
  Delete "$INSTDIR\vorn-update-*.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else someone put there is not ours to delete.
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${URL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

  ; The user's messages, accounts and settings stay unless asked for; silent, only by option.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    RMDir /r "$APPDATA\${DATA_DIR}"
  ${Else}
    MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION \
      "Also delete your ${PRODUCT} messages and settings on this computer?" \
      /SD IDNO IDNO keep
    RMDir /r "$APPDATA\${DATA_DIR}"
    keep:
  ${EndIf}

  ; Last: an uninstall that stopped short stays listed and can be run again.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
