@echo off
rem Self-test of tlv_send: runs the end-to-end tests on this Windows against the tlv_send.exe beside this file, writes selftest-results.txt and ends with "N passed, N failed, N skipped".
setlocal EnableExtensions DisableDelayedExpansion
rem How cmd was started: a double-click starts it as cmd /c ""...\selftest.bat" "
rem and closes its window when this file ends; the last step then waits for Enter.
set "TLV_SELFTEST_STARTED_AS=%CMDCMDLINE%"

rem Everything below is named relative to this folder. Its full name may hold
rem letters that the programs' code page cannot write; the system's own calls
rem reach it all the same from inside.
pushd "%~dp0" || goto :no_folder
if not exist "tests\end_to_end_32bit.exe" goto :not_unpacked
if not exist "tlv_send.exe" goto :not_unpacked

set "results=selftest-results.txt"
if exist "%results%" del "%results%"
if exist "%results%" goto :results_locked
call :clean_scratch

echo Testing the tlv_send.exe in this folder. This takes a minute or two;
echo windows may flash up and close by themselves meanwhile.
call "tests\app_control.bat" "%results%"
echo.
call :mark_of_the_web
echo == The shipped tlv_send.exe into a 32-bit receiver
call :suite 32

call :x64_suite

echo.
call :clean_scratch
"tests\end_to_end_32bit.exe" --total=%results%
set "status=%errorlevel%"
popd
exit /b %status%

rem One run of the suite: the shipped file, this folder's case files, the
rem user's guide and its batch file; a drive letter of its own, mapped by the
rem program for the drive-root case.
:suite
>>"%results%" echo BEGIN %1-bit receiver
"tests\end_to_end_%1bit.exe" --gtest_brief=1 --sender=tlv_send.exe --scratch=selftest-scratch-%1 --map-drive --data=tests\data --guide=docs\user-guide.md --night-bat=docs\examples\night.bat --results=%results%
set "code=%errorlevel%"
rem 0: all passed, 1: some failed; anything else ended the run before its tests did.
if not "%code%"=="0" if not "%code%"=="1" >>"%results%" echo NOTE     %1-bit receiver: the test program ended with exit code %code%
exit /b 0

rem A 64-bit receiver where this Windows runs x64 programs: x64 Windows, and
rem Windows 11 on ARM64 through emulation. The 32-bit test program asks Windows
rem itself (--runs-x64: exit status 0 yes, 1 no, 2 cannot tell, and one line
rem why); cmd's PROCESSOR_ARCHITECTURE names only the processor cmd runs as,
rem x86 or AMD64 under ARM64's emulation.
:x64_suite
set "answer=selftest-x64.txt"
"tests\end_to_end_32bit.exe" --runs-x64 >"%answer%"
set "code=%errorlevel%"
set "why="
if exist "%answer%" set /p "why=" <"%answer%"
if exist "%answer%" del "%answer%"
if "%code%"=="0" (
    echo.
    echo == The shipped tlv_send.exe into a 64-bit receiver
    call :suite 64
    exit /b 0
)
if not defined why set "why=the test program gave no answer whether this Windows runs x64 programs (exit code %code%)"
rem The key before the reason: this Windows runs no x64 programs, or it
rem could not be told.
set "key=[x64-unknown]"
if "%code%"=="1" set "key=[no-x64]"
rem The reason is the program's text: delayed expansion writes it as it is.
setlocal EnableDelayedExpansion
echo.
echo == No 64-bit receiver: !why!
>>"%results%" echo SKIPPED  64-bit receiver: every test -- !key! !why!
endlocal
exit /b 0

rem The mark of the web: a browser marks a download in the file's
rem Zone.Identifier stream, and Explorer copies the mark onto every file it
rem extracts. Started from a shortcut, a hotkey tool or "start", a marked
rem file shows a security warning first; a batch file such as this one starts
rem it without. Only a file system with alternate data streams (NTFS) keeps
rem the mark, and only there can this batch file read it.
:mark_of_the_web
rem A stream written beside the probe file: NTFS keeps it and makes the file;
rem FAT refuses the name; Wine makes a file whose name holds the colon.
set "probe=selftest-stream-probe.txt"
if exist "%probe%" del "%probe%"
(echo probe)>"%probe%:tlv" 2>nul
set "streams="
if exist "%probe%" more < "%probe%:tlv" >nul 2>&1 && set "streams=yes"
del "%probe%:tlv" >nul 2>&1
if exist "%probe%" del "%probe%"
if not defined streams goto :no_streams
more < "tlv_send.exe:Zone.Identifier" >nul 2>&1 && goto :marked
>>"%results%" echo PASSED   download: MarkOfTheWeb.NotOnTlvSend
exit /b 0

:no_streams
>>"%results%" echo SKIPPED  download: MarkOfTheWeb.NotOnTlvSend -- [no-streams] this folder's file system keeps no alternate data streams (FAT32, exFAT, many network shares, Wine), so no mark of the web can be on the file
exit /b 0

:marked
>>"%results%" echo FAILED   download: MarkOfTheWeb.NotOnTlvSend -- tlv_send.exe carries the mark of the web (its Zone.Identifier stream): from a shortcut or a hotkey tool it would show a security warning before each start. Unblock the zip (Properties, "Unblock"; or PowerShell: Unblock-File) and extract it again.
echo tlv_send.exe in this folder carries the mark of the web, as every file that
echo Explorer extracts from a downloaded zip does. Batch files start it as usual,
echo but from a shortcut, a hotkey tool or "start" Windows first shows a security
echo warning. Before you use it so: right-click the zip, Properties, tick
echo "Unblock", OK, and extract it again (or in PowerShell: Unblock-File ZIP).
echo.
exit /b 0

:clean_scratch
for %%s in (32 64) do (
    if exist "selftest-scratch-%%s" rd /s /q "selftest-scratch-%%s"
    if exist "%TEMP%\selftest-scratch-%%s" rd /s /q "%TEMP%\selftest-scratch-%%s"
)
exit /b 0

:not_unpacked
echo The self-test needs every file of its zip beside it. Unpack the whole zip
echo (right-click it, "Extract All..."), then start selftest.bat in the folder
echo it made.
popd
pause
exit /b 2

:results_locked
echo %results% is open in another program; close it and start selftest.bat again.
popd
pause
exit /b 2

:no_folder
echo The folder of selftest.bat cannot be entered.
pause
exit /b 2
