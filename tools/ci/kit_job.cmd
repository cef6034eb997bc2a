@echo off
rem The CI workflow's Windows jobs: unpacks the self-test kit, runs its selftest.bat or unattended.bat from cmd, and turns the exit status into the job's result and an annotation.
rem Usage: tools\ci\kit_job.cmd selftest^|unattended FROM WORKDIR
rem   FROM holds tlv_send-VERSION-selftest.zip, unpacked into WORKDIR with
rem   Windows' own tar; or FROM is an unpacked kit's folder, run where it is.
rem Exit status: 0 passed, or the kit blocked by Windows' application control
rem (a warning says so); 1 failed; 2 the kit could not run here.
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
cmd /d /c %script% <nul
set "status=%errorlevel%"
rem The closing line: the last of the results that counts the tests.
set "closing=no closing line"
if exist "%results%" for /f "usebackq delims=" %%l in (`findstr /c:" passed, " "%results%"`) do set "closing=%%l"
echo.
echo == %script% ended with exit status %status%: %closing%
if "%status%"=="0" goto :passed
if "%status%"=="1" goto :failed
if "%status%"=="3" if /i "%job%"=="selftest" goto :blocked
if exist "%results%" for /f "usebackq delims=" %%l in (`findstr /b /c:"SKIPPED  unattended: every case" "%results%"`) do set "closing=%%l"
call :summary "%script% could not run: exit status %status%, %closing%"
echo ::error title=%script% could not run::exit status %status%: %closing%
popd
exit /b 2

:passed
call :summary "%script% passed: %closing%"
echo ::notice title=%script% passed::%closing%
popd
exit /b 0

:failed
echo The failed tests, from %results%:
findstr /b /c:"FAILED" "%results%"
call :summary "%script% FAILED: %closing%"
echo ::error title=%script% failed::%closing% (the failed tests are above and in the artifact %results%)
popd
exit /b 1

rem Status 3: Windows refused to start the unsigned tlv_send.exe, so the kit
rem tested nothing there; no fault of the program, and no result either.
:blocked
call :summary "%script% BLOCKED by Windows' application control: %closing%; no result from this machine"
echo ::warning title=%script% blocked by application control::Windows refused to start the unsigned tlv_send.exe: %closing%. No result from this machine; %results% names the blocked tests.
popd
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

:error
echo ::error title=kit_job::%~1
exit /b 0

:usage
echo usage: tools\ci\kit_job.cmd selftest^|unattended FROM WORKDIR
exit /b 2
