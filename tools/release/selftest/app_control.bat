@echo off
rem Says whether Windows' Smart App Control is on, from the registry value where Windows keeps its state; selftest.bat runs it first.
rem Usage: tests\app_control.bat RESULTS_FILE    (writes one NOTE line there, and says more on the screen where it is on)
setlocal EnableExtensions DisableDelayedExpansion
set "results=%~1"
set "state="
rem reg prints the value as "    VerifiedAndReputablePolicyState    REG_DWORD    0x1".
for /f "tokens=1,3" %%a in ('reg query "HKLM\SYSTEM\CurrentControlSet\Control\CI\Policy" /v VerifiedAndReputablePolicyState 2^>nul') do (
    if /i "%%a"=="VerifiedAndReputablePolicyState" set "state=%%b"
)
if not defined state (
    echo Smart App Control: not on this Windows.
    >>"%results%" echo NOTE     Smart App Control: not on this Windows ^(no VerifiedAndReputablePolicyState^)
    exit /b 0
)
if /i "%state%"=="0x0" (
    echo Smart App Control: off.
    >>"%results%" echo NOTE     Smart App Control: off ^(VerifiedAndReputablePolicyState 0^)
    exit /b 0
)
if /i "%state%"=="0x2" (
    echo Smart App Control: evaluation; it blocks nothing yet.
    >>"%results%" echo NOTE     Smart App Control: evaluation, nothing blocked yet ^(VerifiedAndReputablePolicyState 2^)
    exit /b 0
)
if /i "%state%"=="0x1" (
    >>"%results%" echo NOTE     Smart App Control: on ^(VerifiedAndReputablePolicyState 1^): Windows refuses to start unsigned programs it does not know, this kit's and tlv_send.exe among them
    echo Smart App Control is ON. Windows will refuse to start this kit's test
    echo programs and tlv_send.exe, which are not signed: the tests that cannot
    echo start tlv_send.exe are counted as blocked, and tlv_send.exe will not run
    echo on this Windows from a hotkey, a shortcut or a scheduled task either.
    echo What helps: a signed release of tlv_send, or your administrator's policy
    echo allowing the file. Turning Smart App Control off is your decision ^(Windows
    echo Security, App ^& browser control^); Microsoft documents that turning it on
    echo again takes a reset of Windows. README.txt says more.
    echo.
    exit /b 0
)
echo Smart App Control: state %state%, which this kit does not know.
>>"%results%" echo NOTE     Smart App Control: state %state% ^(VerifiedAndReputablePolicyState^), not one this kit knows
exit /b 0
