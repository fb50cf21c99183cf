; Gives a shortcut the program's application id (the shell's
; System.AppUserModel.ID), so that the taskbar groups the shortcut's program
; with the window and the notification-area icon, which carry the same id.
; NSIS's CreateShortcut cannot set it: the shortcut is opened through COM
; (IShellLinkW, IPersistFile, IPropertyStore) and saved again.
;   Push "C:\...\name.lnk"
;   Push "Org.Example.Id"
;   Call SetShortcutAppId
;   Pop $0   ; 0, or the failing HRESULT
!include LogicLib.nsh

!define /ifndef CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define /ifndef IID_IShellLinkW "{000214F9-0000-0000-C000-000000000046}"
!define /ifndef IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
!define /ifndef IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define /ifndef PKEY_AppUserModel_ID_FMTID "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define /ifndef PKEY_AppUserModel_ID_PID 5
!define /ifndef VT_LPWSTR 31

Function SetShortcutAppId
  Exch $1 ; the id
  Exch
  Exch $0 ; the shortcut's path
  Push $2 ; IShellLinkW
  Push $3 ; IPersistFile
  Push $4 ; IPropertyStore
  Push $5 ; PROPERTYKEY
  Push $6 ; PROPVARIANT
  Push $7 ; the id as CoTaskMem text, owned by the PROPVARIANT
  Push $8 ; HRESULT
  StrCpy $2 0
  StrCpy $3 0
  StrCpy $4 0
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r2) i .r8'
  ${If} $8 = 0
    ; IUnknown::QueryInterface is slot 0.
    System::Call '$2->0(g "${IID_IPersistFile}", *p .r3) i .r8'
  ${EndIf}
  ${If} $8 = 0
    ; IPersistFile::Load(path, STGM_READWRITE) is slot 5.
    System::Call '$3->5(w r0, i 2) i .r8'
  ${EndIf}
  ${If} $8 = 0
    System::Call '$2->0(g "${IID_IPropertyStore}", *p .r4) i .r8'
  ${EndIf}
  ${If} $8 = 0
    System::Call '*(g "${PKEY_AppUserModel_ID_FMTID}", i ${PKEY_AppUserModel_ID_PID}) p .r5'
    System::Call 'shlwapi::SHStrDupW(w r1, *p .r7) i .r8'
    ${If} $8 = 0
      ; PROPVARIANT: vt and three reserved words, then the pointer; 24 bytes.
      System::Call '*(&i2 ${VT_LPWSTR}, &i2 0, &i2 0, &i2 0, p r7, p 0) p .r6'
      ; IPropertyStore::SetValue is slot 6, Commit slot 7.
      System::Call '$4->6(p r5, p r6) i .r8'
      ${If} $8 = 0
        System::Call '$4->7() i .r8'
      ${EndIf}
      System::Call 'ole32::PropVariantClear(p r6)'
      System::Free $6
    ${EndIf}
    System::Free $5
  ${EndIf}
  ${If} $8 = 0
    ; IPersistFile::Save(NULL, TRUE): back into the file it was loaded from.
    System::Call '$3->6(p 0, i 1) i .r8'
  ${EndIf}
  ; IUnknown::Release is slot 2.
  ${If} $4 != 0
    System::Call '$4->2()'
  ${EndIf}
  ${If} $3 != 0
    System::Call '$3->2()'
  ${EndIf}
  ${If} $2 != 0
    System::Call '$2->2()'
  ${EndIf}
  StrCpy $0 $8
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
