; The Windows installer of Orlecta, built by makensis (NSIS 3) from the
; files `cmake --install` puts in a folder: orlecta.exe and README.txt. The
; Windows tree's `setup` target runs it (cmake/packaging.cmake):
;
;   makensis -DVERSION=1.1.0 "-DPUBLISHER=The Orlecta authors" \
;       -DSTAGE=<folder> -DOUTFILE=<orlecta-1.1.0-setup.exe> orlecta.nsi
;
; It installs for every user of the computer under Program Files, writes
; an uninstaller and registers it in the list of installed programs, and
; adds two shortcuts to the Start menu: "Orlecta 查询", the typed session,
; and "Orlecta 网页", the page (orlecta serve --open); the page's shortcut
; goes on the desktop too unless that box is unticked. Its texts are in
; Simplified Chinese and in English, picked from the system's language.
; `setup.exe /S` installs silently with the defaults, /D=FOLDER picks the
; folder; a later version installed over an earlier one replaces it in
; place. The uninstaller (/S: silently) removes the program, its shortcuts
; and its registry key, and never the user's answers: the ledger that
; orlecta serve keeps in %LOCALAPPDATA%\Orlecta belongs to the user.

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION | PUBLISHER | STAGE | OUTFILE
  !error "define VERSION, PUBLISHER, STAGE and OUTFILE (see the top of this file)"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlecta"
!define TYPED_SHORTCUT "Orlecta 查询.lnk"
!define PAGE_SHORTCUT "Orlecta 网页.lnk"
!define PAGE_ARGUMENTS "serve --open"

Name "Orlecta ${VERSION}"
OutFile "${OUTFILE}"
; A 32-bit program: C:\Program Files (x86) on 64-bit Windows. An earlier
; install is replaced where it is.
InstallDir "$PROGRAMFILES\Orlecta"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "Orlecta ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

; The pages.
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$(FinishTitle)"
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UninstallKeeps)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a system that speaks neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Orlecta"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Orlecta ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright ${PUBLISHER}"

LangString ProgramSection ${LANG_SIMPCHINESE} "Orlecta（程序和开始菜单快捷方式）"
LangString ProgramSection ${LANG_ENGLISH} "Orlecta (the program and its Start-menu shortcuts)"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式“Orlecta 网页”"
LangString DesktopSection ${LANG_ENGLISH} "A desktop shortcut to the page, “Orlecta 网页”"
LangString TypedDescription ${LANG_SIMPCHINESE} "逐个输入 IMEI 查询"
LangString TypedDescription ${LANG_ENGLISH} "Look up IMEIs typed one at a time"
LangString PageDescription ${LANG_SIMPCHINESE} "在浏览器中打开查询网页"
LangString PageDescription ${LANG_ENGLISH} "Open the lookup page in the browser"
LangString FinishTitle ${LANG_SIMPCHINESE} "Orlecta ${VERSION} 已安装"
LangString FinishTitle ${LANG_ENGLISH} "Orlecta ${VERSION} is installed"
LangString FinishText ${LANG_SIMPCHINESE} "打开查询网页：双击桌面上的“Orlecta 网页”（或在开始菜单的 Orlecta 中点击它）。浏览器会打开网页，同时出现一个窗口；关闭该窗口即停止网页。$\r$\n$\r$\n查询的答案保存在 %LOCALAPPDATA%\Orlecta 中，卸载程序时不会删除。$\r$\n$\r$\n逐个输入 IMEI：开始菜单中的“Orlecta 查询”。"
LangString FinishText ${LANG_ENGLISH} "To open the page: double-click “Orlecta 网页” on the desktop (or click it under Orlecta in the Start menu). The page opens in your browser, and a window opens beside it: closing that window stops the page.$\r$\n$\r$\nThe answers are kept in %LOCALAPPDATA%\Orlecta, which uninstalling the program leaves in place.$\r$\n$\r$\nTo type IMEIs one at a time: “Orlecta 查询” in the Start menu."
LangString UninstallKeeps ${LANG_SIMPCHINESE} "将删除 Orlecta 程序及其快捷方式。保存在 %LOCALAPPDATA%\Orlecta 中的查询答案（账本）会保留。"
LangString UninstallKeeps ${LANG_ENGLISH} "Orlecta and its shortcuts will be removed. The answers kept in %LOCALAPPDATA%\Orlecta (the ledger) stay."

Section "$(ProgramSection)" ProgramSection
  SectionIn RO
  SetShellVarContext all

  ; An earlier install in another folder (/D= said so) goes: one program,
  ; one entry in the list.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    Delete "$0\orlecta.exe"
    Delete "$0\README.txt"
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${STAGE}/orlecta.exe"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Orlecta"
  CreateShortCut "$SMPROGRAMS\Orlecta\${TYPED_SHORTCUT}" "$INSTDIR\orlecta.exe" \
    "" "$INSTDIR\orlecta.exe" 0 SW_SHOWNORMAL "" "$(TypedDescription)"
  CreateShortCut "$SMPROGRAMS\Orlecta\${PAGE_SHORTCUT}" "$INSTDIR\orlecta.exe" \
    "${PAGE_ARGUMENTS}" "$INSTDIR\orlecta.exe" 0 SW_SHOWNORMAL "" \
    "$(PageDescription)"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Orlecta"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orlecta.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(DesktopSection)" DesktopSection
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  CreateShortCut "$DESKTOP\${PAGE_SHORTCUT}" "$INSTDIR\orlecta.exe" \
    "${PAGE_ARGUMENTS}" "$INSTDIR\orlecta.exe" 0 SW_SHOWNORMAL "" \
    "$(PageDescription)"
SectionEnd

; Last, once everything is in place.
Section "-Finish"
  SetShellVarContext all
  ; Unticked this time: an earlier install's shortcut goes too.
  ${IfNot} ${SectionIsSelected} ${DesktopSection}
    Delete "$DESKTOP\${PAGE_SHORTCUT}"
  ${EndIf}
  ; The size the list of installed programs shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Orlecta\${TYPED_SHORTCUT}"
  Delete "$SMPROGRAMS\Orlecta\${PAGE_SHORTCUT}"
  RMDir "$SMPROGRAMS\Orlecta"
  Delete "$DESKTOP\${PAGE_SHORTCUT}"
  ; Only the files the installer put there: never a whole folder, which
  ; /D= may have pointed anywhere.
  Delete "$INSTDIR\orlecta.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; %LOCALAPPDATA%\Orlecta, the user's ledger and the page's token, is
  ; left alone: a shop's records are never deleted by an uninstall.
SectionEnd
