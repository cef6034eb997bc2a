@echo off
rem The CI workflow's Windows jobs: unpacks the self-test kit, calls its selftest.bat or unattended.bat from cmd, and turns the exit status and the closing line, which must agree, into the job's result, an annotation, the step summary and a verdict file for the release.
rem Usage: tools\ci\kit_job.cmd selftest^|unattended FROM WORKDIR
rem   FROM holds tlv_send-VERSION-selftest.zip, unpacked into WORKDIR with
rem   Windows' own tar; or FROM is an unpacked kit's folder, run where it is.
rem   KIT_JOB_VERDICT, when set, names a file whose first line is passed,
rem   blocked, failed or "could not run", then the closing line; below it
rem   the Windows: and desktop: lines of the results, what the desktop let
rem   the box tests check ("desktop kind:"), and every SKIPPED line. The
rem   release publishes only when every machine's verdict says passed, with
rem   the skips the kit's README expects there.
rem Exit status: 0 passed, or the kit blocked by Windows' application control
rem (a warning says so, and the verdict says blocked); 1 failed, or the exit
rem status and the closing line disagree; 2 the kit could not run here.
setlocal EnableExtensions DisableDelayedExpansion
set "job=%~1"
set "from=%~2"
set "work=%~3"
if /i "%job%"=="selftest" (set "script=selftest.bat" & set "results=selftest-results.txt") else (
if /i "%job%"=="unattended" (set "script=unattended.bat" & set "results=unattended-results.txt") else goto :usage)
if "%from%"=="" goto :usage

set "kit="
if exist "%from%\selftest.bat" (
    set "kit=%from%"
    goto :run
)
if "%work%"=="" goto :usage
set "zip="
rem Named from inside the folder: Wine's cmd matches no quoted pattern.
pushd "%from%" || (call :error "%from% cannot be entered" & exit /b 2)
for %%z in (tlv_send-*-selftest.zip) do (
    if defined zip (call :error "more than one kit in %from%" & exit /b 2)
    set "zip=%%~fz"
)
popd
if not defined zip (call :error "no tlv_send-VERSION-selftest.zip in %from%" & exit /b 2)
rem Windows' bsdtar unpacks zips; another tar on the PATH may not.
set "tar=%SystemRoot%\System32\tar.exe"
if not exist "%tar%" (call :error "no %tar% on this Windows, which Windows 10 1803 and later have: unpack the kit and give its folder" & exit /b 2)
if exist "%work%" rd /s /q "%work%"
mkdir "%work%" || (call :error "%work% cannot be made" & exit /b 2)
"%tar%" -xf "%zip%" -C "%work%" || (call :error "%tar% could not unpack %zip%" & exit /b 2)
pushd "%work%" || (call :error "%work% cannot be entered" & exit /b 2)
for /d %%d in (tlv_send-*-selftest) do set "kit=%%~fd"
popd
if not defined kit (call :error "%zip% holds no tlv_send-VERSION-selftest folder" & exit /b 2)

:run
echo == %script% in %kit%
pushd "%kit%" || (call :error "%kit% cannot be entered" & exit /b 2)
rem As a user starts it at a prompt in the kit's folder; nothing to type.
rem call: the status is the one its own "exit /b" gives, not that of a cmd
rem around it, which a script ending without "exit /b" would leave at 0.
call "%script%" <nul
set "status=%errorlevel%"
rem The closing line, the last of the results that counts the tests:
rem "P passed, F failed, S skipped" and, for a blocked run, ", B blocked".
set "closing=no closing line"
if exist "%results%" for /f "usebackq delims=" %%l in (`findstr /c:" passed, " "%results%"`) do set "closing=%%l"
set "failed="
set "blocked=0"
for /f "tokens=1-8 delims=, " %%a in ("%closing%") do if "%%b %%d %%f"=="passed failed skipped" (
    set "failed=%%c"
    if "%%h"=="blocked" set "blocked=%%g"
)
echo.
echo == %script% ended with exit status %status%: %closing%
rem The status and the closing line must tell the same story.
if "%status%"=="0" if "%failed%"=="0" if "%blocked%"=="0" goto :passed
if "%status%"=="1" if defined failed if not "%failed%"=="0" goto :failed
if /i "%job%"=="selftest" if "%status%"=="3" if "%failed%"=="0" if not "%blocked%"=="0" goto :blocked
if "%status%"=="0" goto :disagree
if "%status%"=="1" goto :disagree
if /i "%job%"=="selftest" if "%status%"=="3" goto :disagree
if exist "%results%" for /f "usebackq delims=" %%l in (`findstr /b /c:"SKIPPED  unattended: every case" "%results%"`) do set "closing=%%l"
call :summary "%script% could not run: exit status %status%, %closing%"
call :verdict "could not run"
echo ::error title=%script% could not run::exit status %status%: %closing%
popd
exit /b 2

:passed
call :summary "%script% passed: %closing%"
call :verdict passed
call :facts
echo ::notice title=%script% passed::%closing%
popd
exit /b 0

:failed
echo The failed tests, from %results%:
findstr /b /c:"FAILED" "%results%"
call :summary "%script% FAILED: %closing%"
call :verdict failed
call :facts
echo ::error title=%script% failed::%closing% (the failed tests are above and in the artifact %results%)
popd
exit /b 1

rem A status that says one thing and a closing line that says another: the
rem run cannot be believed either way.
:disagree
if exist "%results%" findstr /b /c:"FAILED" "%results%"
call :summary "%script% FAILED: its exit status %status% and its closing line disagree: %closing%"
call :verdict failed
call :facts
echo ::error title=%script% exit status and closing line disagree::exit status %status%, closing line: %closing%
popd
exit /b 1

rem Status 3: Windows refused to start the unsigned tlv_send.exe, so the kit
rem tested nothing there; no fault of the program, and no result either: the
rem job stays green, and its verdict keeps the release from being published.
:blocked
call :summary "%script% BLOCKED by Windows' application control: %closing%; no result from this machine, and no release while it gives none"
call :verdict blocked
call :facts
echo ::warning title=%script% blocked by application control::Windows refused to start the unsigned tlv_send.exe: %closing%. No result from this machine, so a tag is not released; %results% names the blocked tests.
popd
exit /b 0

rem What the run showed, from the results, in the step summary and after the
rem verdict's first line for the release: the machine the kit saw (its
rem Windows and processor), the desktop it had and so what its box tests
rem checked, and each skip with its reason (the counts are in the closing line).
:facts
if not exist "%results%" exit /b 0
for %%f in ("Windows: " "desktop: ") do (
    set "fact="
    for /f "usebackq delims=" %%l in (`findstr /b /c:%%f "%results%"`) do if not defined fact set "fact=%%l"
    call :fact
)
if /i not "%job%"=="selftest" goto :skips
rem A desktop no one sees in any run: its boxes were never on a screen there.
set "fact=desktop kind: not said -- the results name no desktop"
findstr /b /c:"desktop: seen" "%results%" >nul 2>&1 && set "fact=desktop kind: seen -- boxes checked on screen"
findstr /b /c:"desktop: unseen" "%results%" >nul 2>&1 && set "fact=desktop kind: no one sees it -- box texts checked on standard error: no desktop"
call :fact
:skips
set "skips=0"
for /f "usebackq delims=" %%l in (`findstr /b /c:"SKIPPED " "%results%"`) do set /a skips+=1
call :summary "- skipped: %skips%"
if "%skips%"=="0" exit /b 0
if defined GITHUB_STEP_SUMMARY (
    >>"%GITHUB_STEP_SUMMARY%" echo ```
    >>"%GITHUB_STEP_SUMMARY%" findstr /b /c:"SKIPPED " "%results%"
    >>"%GITHUB_STEP_SUMMARY%" echo ```
)
if defined KIT_JOB_VERDICT >>"%KIT_JOB_VERDICT%" findstr /b /c:"SKIPPED " "%results%"
exit /b 0
:fact
if not defined fact exit /b 0
call :summary "- %fact%"
if not defined KIT_JOB_VERDICT exit /b 0
setlocal EnableDelayedExpansion
>>"%KIT_JOB_VERDICT%" echo !fact!
endlocal
exit /b 0

rem A line of the job's summary page; taken through a variable, as its text
rem may hold parentheses.
:summary
if not defined GITHUB_STEP_SUMMARY exit /b 0
set "line=%~1"
setlocal EnableDelayedExpansion
>>"%GITHUB_STEP_SUMMARY%" echo !line!
endlocal
exit /b 0

rem The verdict the release job reads: the word, then the closing line.
:verdict
if not defined KIT_JOB_VERDICT exit /b 0
set "line=%~1: %script%: %closing%"
for %%v in ("%KIT_JOB_VERDICT%") do if not exist "%%~dpv" mkdir "%%~dpv"
setlocal EnableDelayedExpansion
>"%KIT_JOB_VERDICT%" echo !line!
endlocal
exit /b 0

:error
echo ::error title=kit_job::%~1
set "closing=%~1"
call :verdict "could not run"
exit /b 0

:usage
echo usage: tools\ci\kit_job.cmd selftest^|unattended FROM WORKDIR
exit /b 2
