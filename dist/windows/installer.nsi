; The Windows installer: per user, no administrator rights.
; Built by scripts/package-windows.sh, which passes
;   /DVERSION=<build stamp>  /DAPP_ID=<application id>  /DSTAGE=<folder of the files>
;   /DICON=<tarvvovad.ico>  /DOUTFILE=<setup.exe>  /DSITE_URL=<…/>  /DCONTACT_URL=<…>
;
; Installs into %LOCALAPPDATA%\Programs\tarvvovad: the two programs, the readme
; and the licence notices, a Start-menu shortcut carrying the application id,
; the uninstaller and its entry under HKCU's Uninstall key, and (a page's
; choice) the start at sign-in: the Run value the program's own
; --autostart on writes. Over an earlier installation it first asks the
; running program to end. The user's data (%LOCALAPPDATA%\tarvvovad) is left
; alone; the uninstaller deletes it only when asked.
;
; Command line:   setup.exe [/S] [/AUTOSTART=0|1] [/PATH=0|1] [/D=folder]
;                 uninstall.exe [/S] [/PURGE]
;   /AUTOSTART  overrides the page's default (on for a first installation,
;               as it was for a later one); /PATH=1 adds the program's
;               folder to the user's PATH (off by default); /PURGE also
;               deletes the user data.
Unicode true
; The programs are 64-bit only, and so is the installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "tarvvovad"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tarvvovad"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The Start-menu shortcut that runs --toggle, and its key: Ctrl+Alt+F9.
; Windows and the common programs leave it free: Windows itself binds no
; Ctrl+Alt+F key, graphics drivers take F1-F4 and F12 (display switching,
; their control panels), and a Ctrl+Alt letter or digit is AltGr with that
; key on many keyboard layouts, where it types a character.
!define TOGGLE_SHORTCUT "tarvvovad - show or hide"
!define TOGGLE_KEY "ALT|CONTROL|F9"
; The WebView2 runtime's stable channel, as the program looks for it.
!define WEBVIEW_KEY "Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW_LIBRARY "EBWebView\x64\EmbeddedBrowserWebView.dll"
!define WEBVIEW_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"
!define PUBLISHER "tarvvovad maintainers"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
; The installer's own version information (Explorer's Details tab).
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarvvovad.exe"
!define MUI_FINISHPAGE_TEXT "$(FINISH_TEXT)"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the fallback when Windows speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

!include "strings.nsh"
!include "app_id.nsh"

; Asks a running tarvvovad (of this installation) to end, and waits. A
; program older than --quit refuses the option: its answer is not needed.
!macro EndRunningProgram
  ${If} ${FileExists} "$INSTDIR\tarvvovad.exe"
    DetailPrint "$(ENDING_PROGRAM)"
    ExecWait '"$INSTDIR\tarvvovad.exe" --quit' $0
  ${EndIf}
!macroend

Section "$(SEC_PROGRAM)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro EndRunningProgram
  File "${STAGE}\tarvvovad.exe"
  File "${STAGE}\tarvvovad.com"
  File "${STAGE}\tarvvovad-helper.exe"
  File "${STAGE}\readme.txt"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\copyright.txt"
  File "${STAGE}\licences\mingw-w64.txt"
  File "${STAGE}\licences\gcc-runtime.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tarvvovad.exe" "" "$INSTDIR\tarvvovad.exe" 0 \
    SW_SHOWNORMAL "" "$(SHORTCUT_COMMENT)"
  Push "$SMPROGRAMS\${PRODUCT}.lnk"
  Push "${APP_ID}"
  Call SetShortcutAppId
  Pop $0
  ${If} $0 != 0
    DetailPrint "$(NO_APP_ID)"
  ${EndIf}
  ; The key that summons the bar: Windows honours the shortcut keys of
  ; Start-menu shortcuts, and the user changes it in the shortcut's
  ; properties, so the program keeps no setting of its own.
  CreateShortcut "$SMPROGRAMS\${TOGGLE_SHORTCUT}.lnk" "$INSTDIR\tarvvovad.exe" "--toggle" "$INSTDIR\tarvvovad.exe" 0 \
    SW_SHOWNORMAL "${TOGGLE_KEY}" "$(TOGGLE_COMMENT)"
  Push "$SMPROGRAMS\${TOGGLE_SHORTCUT}.lnk"
  Push "${APP_ID}"
  Call SetShortcutAppId
  Pop $0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "$(DISPLAY_NAME)"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvvovad.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${SITE_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${CONTACT_URL}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SEC_AUTOSTART)" SecAutostart
  ; The value tarvvovad.exe --autostart on writes, byte for byte.
  WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\tarvvovad.exe" --hidden'
SectionEnd

; The command line in any console: the program's folder on the user's
; PATH (HKCU\Environment), so that a bare `tarvvovad` is tarvvovad.com.
; Off unless chosen.
Section /o "$(SEC_PATH)" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  Push $0
  Call PathWithoutInstDir
  Pop $1
  ${If} $1 == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$1;$INSTDIR"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
SectionEnd

Section "-finish"
  ; Not chosen: an earlier installation's start at sign-in goes too.
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  Call CheckWebView
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(SEC_PROGRAM_DESC)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "$(SEC_AUTOSTART_DESC)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "$(SEC_PATH_DESC)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The program's window needs the WebView2 runtime: found as the program
; finds it (its folder registered under HKLM, then HKCU, in the 32-bit view,
; holding the runtime's library). Without it the user is told, and offered
; the download page (a silent installation only notes it in the log).
;; PATH without the program's folder: the stack's top (a PATH text) is
;; replaced by the same entries in order, but any equal to $INSTDIR (letter
;; case ignored, a trailing backslash too) and empty ones.
!macro PATH_WITHOUT_INSTDIR un
Function ${un}PathWithoutInstDir
  Exch $0 ; the PATH
  Push $1 ; the result
  Push $2 ; the entry so far
  Push $3 ; the character
  Push $4 ; the position
  StrCpy $1 ""
  StrCpy $2 ""
  StrCpy $4 0
  loop:
    StrCpy $3 $0 1 $4
    ${If} $3 == ";"
    ${OrIf} $3 == ""
      ${If} $2 != ""
      ${AndIf} $2 != "$INSTDIR"
      ${AndIf} $2 != "$INSTDIR\"
        ${If} $1 == ""
          StrCpy $1 $2
        ${Else}
          StrCpy $1 "$1;$2"
        ${EndIf}
      ${EndIf}
      StrCpy $2 ""
      StrCmp $3 "" done
    ${Else}
      StrCpy $2 "$2$3"
    ${EndIf}
    IntOp $4 $4 + 1
    Goto loop
  done:
  StrCpy $0 $1
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT_INSTDIR ""
!insertmacro PATH_WITHOUT_INSTDIR "un."

Function CheckWebView
  SetRegView 32
  StrCpy $1 ""
  ${ForEach} $2 0 1 + 1
    ${If} $2 = 0
      ReadRegStr $0 HKLM "${WEBVIEW_KEY}" "EBWebView"
    ${Else}
      ReadRegStr $0 HKCU "${WEBVIEW_KEY}" "EBWebView"
    ${EndIf}
    ExpandEnvStrings $0 $0
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\${WEBVIEW_LIBRARY}"
      StrCpy $1 $0
    ${EndIf}
  ${Next}
  SetRegView lastused
  ${If} $1 == ""
    DetailPrint "$(WEBVIEW_MISSING_LOG)"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WEBVIEW_MISSING)" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW_DOWNLOAD}"
    done:
  ${EndIf}
FunctionEnd

Function .onInit
  ; Start at sign-in: on for a first installation; over an earlier one, as
  ; the user left it (the program's --autostart may have changed it).
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "UninstallString"
  ${If} $0 != ""
    ReadRegStr $1 HKCU "${RUN_KEY}" "${PRODUCT}"
    ${If} $1 == ""
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART=" $1
  ${IfNot} ${Errors}
    ${If} $1 == 0
      !insertmacro UnselectSection ${SecAutostart}
    ${Else}
      !insertmacro SelectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/PATH=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == 1
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

Section "un.$(UNSEC_PROGRAM)" UnSecProgram
  SectionIn RO
  !insertmacro EndRunningProgram
  Delete "$INSTDIR\tarvvovad.exe"
  Delete "$INSTDIR\tarvvovad.com"
  Delete "$INSTDIR\tarvvovad-helper.exe"
  Delete "$INSTDIR\readme.txt"
  Delete "$INSTDIR\licences\copyright.txt"
  Delete "$INSTDIR\licences\mingw-w64.txt"
  Delete "$INSTDIR\licences\gcc-runtime.txt"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the folder may hold files the user put there.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${TOGGLE_SHORTCUT}.lnk"
  ; The program's folder leaves the user's PATH; the rest of it stays.
  ReadRegStr $0 HKCU "Environment" "Path"
  ${If} $0 != ""
    Push $0
    Call un.PathWithoutInstDir
    Pop $1
    ${If} $1 != $0
      ${If} $1 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$1"
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
  ${EndIf}
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(UNSEC_DATA)" UnSecData
  RMDir /r "$LOCALAPPDATA\${PRODUCT}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "$(UNSEC_PROGRAM_DESC)"
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecData} "$(UNSEC_DATA_DESC)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecData}
  ${EndIf}
FunctionEnd
