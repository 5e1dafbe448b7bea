; The installer of Lorvu Inventar, Lorvu_Setup.exe: per user, without
; administrator rights, into %LOCALAPPDATA%\Programs\Lorvu Inventar, or
; over an existing installation where its uninstall entry says it is.
;
; scripts/release.sh builds it with makensis and defines:
;   LORVU_VERSION_NSH  the build's version (installer/version.nsh)
;   LORVU_FILES_NSH    the lists of the staged program's files (written by release.sh)
;   LORVU_STAGE        the staged program: bin\ and share\lorvu\, as installed
;   LORVU_SIGN         the command that signs a file in place, given its path
;   LORVU_OUTFILE      the installer to write
;
; Arguments:
;   /SILENT      installs without questions, showing only a progress window
;                that cannot be cancelled; after an update it starts the
;                program again (the update check hands over with these three)
;   /SP- /NOCANCEL  accepted; /SILENT already implies both
;   /S           NSIS's own: no window at all, and no program started
;   /D=FOLDER    NSIS's own: installs into FOLDER, also when an installation
;                is elsewhere
;
; The uninstall entry runs the uninstaller in place (_?=), so that whoever
; runs it gets its exit status: 0 when everything was removed, 1 when the
; user cancelled, 2 when it failed (the program still runs). What a running
; uninstaller cannot remove, itself and its folder, a copy of it in %TEMP%
; removes once the uninstaller has ended (/REMOVE_AFTER=).

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
CRCCheck force
; A file that cannot be replaced fails the installation instead of being
; skipped, which would leave the old program under the new version's entry.
AllowSkipFiles off
SetOverwrite on

!include "${LORVU_VERSION_NSH}"
!include "${LORVU_FILES_NSH}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include StrFunc.nsh
!include WinVer.nsh
${StrStr}

!define PRODUCT "Lorvu Inventar"
!define PUBLISHER "Lorvu Software"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lorvu Inventar"
!define PROGRAM "$INSTDIR\bin\lorvu.exe"
!define SHORTCUT "$SMPROGRAMS\Lorvu Inventar.lnk"
; What this installer wrote, one path below $INSTDIR a line: the next one
; removes what it no longer ships.
!define FILE_LIST "installed-files.txt"
; The exit status on a Windows older than the program needs.
!define EXIT_OLD_WINDOWS 3
; How long an update waits for the program to end (in steps of 250 ms).
!define WAIT_STEPS 120
; How long the copy that removes the uninstaller waits for it to end (ms).
!define REMOVE_WAIT_MS 30000
!define SYNCHRONIZE 0x00100000

Name "${PRODUCT}"
OutFile "${LORVU_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lorvu Inventar"
; An update goes where the installation is; /D= still wins.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show

; Each signature under the name of its file, which a rebuild attaches again.
!finalize '"${LORVU_SIGN}" "%1" Lorvu_Setup.exe' = 0
!uninstfinalize '"${LORVU_SIGN}" "%1" uninstall.exe' = 0

VIProductVersion "${LORVU_VERSION_NUMBERS}"
VIFileVersion "${LORVU_VERSION_NUMBERS}"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1031 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1031 "FileVersion" "${LORVU_VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${LORVU_VERSION}"
VIAddVersionKey /LANG=1031 "OriginalFilename" "Lorvu_Setup.exe"
VIAddVersionKey /LANG=1031 "LegalCopyright" "© Lorvu Software"

!define MUI_ICON "${LORVU_STAGE}/share/lorvu/lorvu.ico"
!define MUI_UNICON "${LORVU_STAGE}/share/lorvu/lorvu.ico"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

Var quiet  ; 1 with /SILENT
Var update ; 1 over an existing installation
Var busy   ; 1 when the program did not end, -1 while it is waited for

!define MUI_PAGE_CUSTOMFUNCTION_PRE skip_when_quiet
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_SHOW show_progress
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE skip_when_quiet
!define MUI_FINISHPAGE_RUN "${PROGRAM}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

; Per file of the installation (LORVU_FOR_EACH_FILE gives its folder below
; $INSTDIR, the same with slashes for the staged copy, and its name).
!macro install_file folder stage_folder name
    SetOutPath "$INSTDIR\${folder}"
    File "${LORVU_STAGE}/${stage_folder}/${name}"
!macroend
!macro remove_file folder stage_folder name
    Delete "$INSTDIR\${folder}\${name}"
!macroend
!macro remove_folder folder
    RMDir "$INSTDIR\${folder}"
!macroend
; Sets $0 to 1 when a running program holds the file open: it cannot be
; opened for writing however the others share it. Other failures are left to
; File, which fails the installation with its own message.
!macro find_busy_file folder stage_folder name
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${folder}\${name}", i 0x40000000, i 7, p 0, i 3, i 0x80, p 0) p.r2 ?e'
    Pop $3
    ${If} $2 P= -1
        ${If} $3 = 32 ; ERROR_SHARING_VIOLATION
            StrCpy $0 1
        ${EndIf}
    ${Else}
        System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
!macroend
; Sets $1 to 1 when $0 names a file that this installer ships.
!macro find_shipped_file folder stage_folder name
    ${If} $0 == "${folder}\${name}"
        StrCpy $1 1
    ${EndIf}
!macroend

; Waits until no file of the installation is held open by a running
; program, at most WAIT_STEPS steps, asking on the page meanwhile to close
; it; then asks to retry, or, without a window to ask in, gives up. Sets
; $busy to 1 when it gives up. `what` is "Installation" or "Deinstallation",
; `working_title` and `working_text` the page's header while it works.
!macro WAIT_FOR_PROGRAM prefix what working_title working_text
Function ${prefix}wait_for_program
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $busy 0
    StrCpy $1 0
    ${Do}
        StrCpy $0 0
        !insertmacro LORVU_FOR_EACH_FILE find_busy_file
        ${If} $0 == 0
            ${If} $busy == -1
                !insertmacro MUI_HEADER_TEXT "${working_title}" "${working_text}"
                DetailPrint "${PRODUCT} ist beendet."
            ${EndIf}
            StrCpy $busy 0
            ${Break}
        ${EndIf}
        ${If} $busy == 0
            ; From the start the page says what the user is waited for.
            StrCpy $busy -1
            !insertmacro MUI_HEADER_TEXT "${PRODUCT} läuft noch" \
                "Bitte beenden Sie ${PRODUCT}. Die ${what} geht danach von selbst weiter."
            DetailPrint "Bitte beenden Sie ${PRODUCT}. Warte, bis es beendet ist …"
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 >= ${WAIT_STEPS}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                "${PRODUCT} läuft noch und kann darum nicht geändert werden.$\r$\n$\r$\nBitte beenden Sie ${PRODUCT} und versuchen Sie es dann erneut." \
                /SD IDCANCEL IDRETRY retry_${prefix}
            StrCpy $busy 1
            ${Break}
            retry_${prefix}:
            StrCpy $1 0
        ${EndIf}
        Sleep 250
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM "" "Installation" "$(MUI_TEXT_INSTALLING_TITLE)" "$(MUI_TEXT_INSTALLING_SUBTITLE)"
!insertmacro WAIT_FOR_PROGRAM "un." "Deinstallation" "$(MUI_UNTEXT_UNINSTALLING_TITLE)" \
    "$(MUI_UNTEXT_UNINSTALLING_SUBTITLE)"

Function .onInit
    ; Qt 6.8, which the program is built on, runs on Windows 10 1809 (build
    ; 17763) and later: on older Windows nothing is changed.
    ${IfNot} ${AtLeastWin10}
    ${OrIfNot} ${AtLeastBuild} 17763
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} braucht Windows 10 (Version 1809) oder neuer.$\r$\nAuf diesem Windows wird nichts installiert." /SD IDOK
        SetErrorLevel ${EXIT_OLD_WINDOWS}
        Quit
    ${EndIf}
    SetShellVarContext current
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/SILENT" $1
    ${IfNot} ${Errors}
        StrCpy $quiet 1
    ${EndIf}
    ${If} ${FileExists} "${PROGRAM}"
        StrCpy $update 1
    ${EndIf}
FunctionEnd

Function skip_when_quiet
    ${If} $quiet == 1
        Abort
    ${EndIf}
FunctionEnd

; With /SILENT the progress is all there is to see, and it cannot be cancelled.
Function show_progress
    ${If} $quiet == 1
        GetDlgItem $0 $HWNDPARENT 2
        EnableWindow $0 0
        SetAutoClose true
    ${EndIf}
FunctionEnd

; Removes what the installation in $INSTDIR shipped and this one does not:
; every path of its list that this one does not ship.
Function remove_unshipped
    ClearErrors
    FileOpen $2 "$INSTDIR\${FILE_LIST}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    ${Do}
        ClearErrors
        FileRead $2 $0
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        ${TrimNewLines} $0 $0
        ; Only plain paths below $INSTDIR.
        ${If} $0 == ""
        ${OrIf} $0 == "${FILE_LIST}"
            ${Continue}
        ${EndIf}
        ${StrStr} $1 $0 ".."
        ${If} $1 != ""
            ${Continue}
        ${EndIf}
        ${StrStr} $1 $0 ":"
        ${If} $1 != ""
            ${Continue}
        ${EndIf}
        StrCpy $1 $0 1
        ${If} $1 == "\"
            ${Continue}
        ${EndIf}
        StrCpy $1 0
        !insertmacro LORVU_FOR_EACH_FILE find_shipped_file
        ${If} $1 == 0
            Delete "$INSTDIR\$0"
            ${GetParent} "$INSTDIR\$0" $1
            ${DoWhile} $1 != $INSTDIR
                RMDir $1
                ${GetParent} $1 $1
            ${Loop}
        ${EndIf}
    ${Loop}
    FileClose $2
FunctionEnd

Section
    ${If} $update == 1
        Call wait_for_program
        ${If} $busy == 1
            Abort "${PRODUCT} läuft noch; die Installation wurde abgebrochen."
        ${EndIf}
    ${EndIf}

    !insertmacro LORVU_FOR_EACH_FILE install_file
    Call remove_unshipped
    SetOutPath "$INSTDIR"
    File "/oname=${FILE_LIST}" "${LORVU_FILE_LIST}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetOutPath "$INSTDIR\bin"
    CreateShortcut "${SHORTCUT}" "${PROGRAM}" "" "${PROGRAM}" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${LORVU_VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${PROGRAM},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; In place, so that the caller gets the uninstaller's own exit status.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; After an update that the program handed over, the program comes back,
; the new one or, when the update failed, the old one.
Function start_again
    ${If} $quiet == 1
    ${AndIf} $update == 1
    ${AndIf} ${FileExists} "${PROGRAM}"
        SetOutPath "$INSTDIR\bin"
        Exec '"${PROGRAM}"'
    ${EndIf}
FunctionEnd

Function .onInstSuccess
    Call start_again
FunctionEnd

; The failure itself has been shown: by File, by the wait, and on the page
; that the installer ends on.
Function .onInstFailed
    ; A program that still runs needs no second start.
    ${If} $busy != 1
        Call start_again
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext current
    ; The copy that removes the uninstaller once it has ended.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVE_AFTER=" $1
    ${IfNot} ${Errors}
        System::Call 'kernel32::WaitForSingleObject(p r1, i ${REMOVE_WAIT_MS}) i.r2'
        System::Call 'kernel32::CloseHandle(p r1)'
        Delete "$INSTDIR\uninstall.exe"
        RMDir "$INSTDIR"
        Quit
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.wait_for_program
    ${If} $busy == 1
        Abort "${PRODUCT} läuft noch; die Deinstallation wurde abgebrochen."
    ${EndIf}
    !insertmacro LORVU_FOR_EACH_FILE remove_file
    !insertmacro LORVU_FOR_EACH_FOLDER remove_folder
    Delete "$INSTDIR\${FILE_LIST}"
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; uninstall.exe and the folder go once this process has ended.
SectionEnd

; Starts a copy of this uninstaller in a folder of its own in %TEMP%, which
; waits for this process to end (through an inherited handle, so that no
; other process can take its place), then removes uninstall.exe and the
; folder when it is empty. Where the copy cannot start, both are removed
; here, which works when this is not uninstall.exe itself.
Function un.hand_over_removal
    GetTempFileName $0
    Delete $0
    ClearErrors
    CreateDirectory $0
    CopyFiles /SILENT /FILESONLY "$EXEPATH" "$0\uninstall.exe"
    StrCpy $3 0
    ${IfNot} ${Errors}
        System::Call 'kernel32::GetCurrentProcess() p.r1'
        System::Call 'kernel32::DuplicateHandle(p r1, p r1, p r1, *p .r2, i ${SYNCHRONIZE}, i 1, i 0) i.r3'
    ${EndIf}
    ${If} $3 <> 0
        StrCpy $6 '"$0\uninstall.exe" /REMOVE_AFTER=$2 _?=$INSTDIR'
        System::Alloc 104 ; STARTUPINFOW, zeroed
        Pop $4
        System::Call '*$4(i 104)'
        System::Alloc 24 ; PROCESS_INFORMATION
        Pop $5
        ; Its working folder is its own: one in $INSTDIR would keep the folder.
        System::Call 'kernel32::CreateProcessW(p 0, w r6, p 0, p 0, i 1, i 0, p 0, w r0, p r4, p r5) i.r3'
        ${If} $3 <> 0
            System::Call '*$5(p .r7, p .r8)'
            System::Call 'kernel32::CloseHandle(p r7)'
            System::Call 'kernel32::CloseHandle(p r8)'
        ${EndIf}
        System::Free $4
        System::Free $5
        System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    ${If} $3 == 0
        Delete "$0\uninstall.exe"
        RMDir "$0"
        Delete "$INSTDIR\uninstall.exe"
        RMDir "$INSTDIR"
    ${EndIf}
FunctionEnd

Function un.onUninstSuccess
    Call un.hand_over_removal
FunctionEnd
