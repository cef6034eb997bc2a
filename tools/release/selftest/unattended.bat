@echo off
rem Checks tlv_send.exe where no one sees its boxes: a Task Scheduler task that runs as SYSTEM starts it for two box outcomes, standard error to a file; each run must end within seconds with the box's text there, and a task that never started or ended early is told apart from a sender that waits. Needs administrator rights.
setlocal EnableExtensions DisableDelayedExpansion
rem The task runs this same file again, as SYSTEM, for one case.
if "%~1"=="--as-task" goto :as_task

pushd "%~dp0" || goto :no_folder
if not exist "tlv_send.exe" goto :not_unpacked
set "self=%~f0"
set "results=unattended-results.txt"
set "scratch=unattended-scratch"
set "task=tlv_send unattended check"
rem Seconds a case may take from schtasks /run to the sender's end; fewer
rem when a check of this script's failure paths sets TLV_UNATTENDED_SECONDS.
set "limit=30"
if defined TLV_UNATTENDED_SECONDS set "limit=%TLV_UNATTENDED_SECONDS%"
set "passed=0"
set "failed=0"
if exist "%results%" del "%results%"
if exist "%results%" goto :results_locked
set "wine="
reg query "HKCU\Software\Wine" >nul 2>&1 && set "wine=yes"

echo Checking tlv_send.exe as a scheduled task that runs as SYSTEM, in a window
echo station no one sees: each box's text must arrive on standard error, and
echo tlv_send.exe must end at once. This takes a few seconds.
>>"%results%" echo NOTE     unattended: a Task Scheduler task "%task%" runs as SYSTEM; it starts a copy of tlv_send.exe in %scratch% for each case, standard error to a file
net session >nul 2>&1 || goto :not_admin

call :clean
mkdir "%scratch%" || goto :no_scratch
rem A copy in a folder of its own, where no tlv.ind lies beside it.
copy /b "tlv_send.exe" "%scratch%\tlv_send.exe" >nul || goto :no_scratch

call :case InvalidCommandWord "Invalid command: Plays"
if defined cannot goto :cannot_register
call :case NoIndexFile "Talvane isn't running."
if defined cannot goto :cannot_register

call :remove_task
call :clean
>>"%results%" echo %passed% passed, %failed% failed, 0 skipped
echo.
echo %passed% passed, %failed% failed, 0 skipped
popd
if not "%failed%"=="0" exit /b 1
exit /b 0

rem One case: the task made to run this file as SYSTEM for the case, run,
rem and waited for; then what the sender left in the scratch folder read.
:case
set "case=%~1"
set "expected=%~2"
set "cannot="
set "account="
rem Its trigger, the system's start, holds no date or time, whose format
rem would follow the machine's language; the task runs when /run starts
rem it, and is deleted before this script ends.
schtasks /create /tn "%task%" /ru SYSTEM /sc onstart /tr "\"%self%\" --as-task %case%" /f >"%scratch%\schtasks.txt" 2>&1
if errorlevel 1 (
    set "cannot=create"
    exit /b 0
)
schtasks /run /tn "%task%" >>"%scratch%\schtasks.txt" 2>&1
if errorlevel 1 (
    set "cannot=run"
    exit /b 0
)
set "waited=0"
:wait
if exist "%scratch%\%case%-ended.txt" goto :ended
if %waited% geq %limit% goto :not_ended
rem A second: ping waits one between its two echoes; timeout needs a console.
ping -n 2 127.0.0.1 >nul 2>&1
set /a waited+=1
goto :wait

rem Not ended in time: the task never started; or it ended before it began
rem the case (its last result says how); or it began the case and the
rem sender did not end. The file the task writes first tells the last from
rem the others, and the last result, a number in any language, the first two.
rem Both are read, and the task's account kept, before /end: ending a task
rem makes its last result 267014, terminated, whatever it was.
:not_ended
call :last_result
set "account=%scratch%\%case%-task.txt"
schtasks /query /tn "%task%" /v /fo list >"%account%" 2>&1
schtasks /end /tn "%task%" >nul 2>&1
rem A box left waiting in session 0 is the task's copy: no user's tlv_send runs there.
if exist "%scratch%\%case%-started.txt" (
    taskkill /f /fi "SESSION eq 0" /fi "IMAGENAME eq tlv_send.exe" >nul 2>&1
    call :result FAILED "the sender did not end within %limit% s of schtasks /run: a box waits where no one can see it"
    exit /b 0
)
rem 267011 (0x41303): the task has not run; 267009 (0x41301): it is running.
if "%last%"=="267011" (
    call :result FAILED "the task never started within %limit% s of schtasks /run: its last result is 267011, has not run"
    exit /b 0
)
if "%last%"=="267009" (
    call :result FAILED "the task started but did not begin the case within %limit% s: it is still running, last result 267009"
    exit /b 0
)
if not defined last (
    call :result FAILED "the task never began the case within %limit% s of schtasks /run, and its last result could not be read"
    exit /b 0
)
call :result FAILED "the task ended with last result %last% before it began the case: SYSTEM could not start this file or enter %scratch%"
exit /b 0

rem The task's last result, the seventh column of its verbose CSV query.
:last_result
set "last="
for /f "usebackq tokens=7 delims=," %%r in (`schtasks /query /tn "%task%" /v /fo csv /nh 2^>nul`) do if not defined last set "last=%%~r"
exit /b 0

:ended
set "line="
set "lines=0"
if exist "%scratch%\%case%-stderr.txt" (
    set /p line=<"%scratch%\%case%-stderr.txt"
    for /f "usebackq delims=" %%l in ("%scratch%\%case%-stderr.txt") do set /a lines+=1
)
set "status="
if exist "%scratch%\%case%-status.txt" set /p status=<"%scratch%\%case%-status.txt"
set "system="
findstr /c:"S-1-5-18" "%scratch%\%case%-user.txt" >nul 2>&1 && set "system=yes"
set "stdout=empty"
for %%f in ("%scratch%\%case%-stdout.txt") do if %%~zf gtr 0 set "stdout=not empty"
if not defined system (
    call :result FAILED "the task did not run as SYSTEM, S-1-5-18: whoami /user did not name it"
    exit /b 0
)
if not "%line%"=="%expected%" (
    call :result FAILED "standard error held [%line%] in %lines% lines, not [%expected%]"
    exit /b 0
)
if not "%lines%"=="1" (
    call :result FAILED "standard error held %lines% lines, the first [%line%]; one was expected"
    exit /b 0
)
if not "%status%"=="0" (
    call :result FAILED "tlv_send.exe ended with exit status [%status%], not 0"
    exit /b 0
)
if not "%stdout%"=="empty" (
    call :result FAILED "tlv_send.exe wrote to standard output"
    exit /b 0
)
call :result PASSED "ended within %waited% s of the task's start; standard error: %line%"
exit /b 0

rem PASSED or FAILED, and the reason, in the results and on the screen; for
rem a failure, the task's own account of itself below it: the one kept
rem before the task was ended, or else asked now.
:result
if "%~1"=="PASSED" (set /a passed+=1) else (set /a failed+=1)
>>"%results%" echo %~1   unattended: TaskAsSystem.%case% -- %~2
echo %~1   TaskAsSystem.%case% -- %~2
if "%~1"=="PASSED" exit /b 0
if defined account if exist "%account%" goto :kept_account
>>"%results%" echo     schtasks /query /tn "%task%" /v /fo list:
for /f "usebackq delims=" %%l in (`schtasks /query /tn "%task%" /v /fo list 2^>^&1`) do >>"%results%" echo     %%l
exit /b 0
:kept_account
>>"%results%" echo     schtasks /query /tn "%task%" /v /fo list, before schtasks /end:
for /f "usebackq delims=" %%l in ("%account%") do >>"%results%" echo     %%l
exit /b 0

:cannot_register
if defined wine (
    set "why=Wine's schtasks cannot register or start a task that runs as SYSTEM (its /ru SYSTEM, /sc and /run are not implemented): this check needs Windows"
) else (
    set "why=schtasks could not %cannot% the task (its words are below); is this prompt run as administrator, and does a policy forbid tasks?"
)
>>"%results%" echo SKIPPED  unattended: every case -- %why%
for /f "usebackq delims=" %%l in ("%scratch%\schtasks.txt") do >>"%results%" echo     schtasks: %%l
echo The check could not run: %why%
call :remove_task
call :clean
popd
exit /b 2

:remove_task
schtasks /delete /tn "%task%" /f >nul 2>&1
if defined wine exit /b 0
rem Wine's schtasks answers any query; on Windows the task must be gone.
schtasks /query /tn "%task%" >nul 2>&1 || exit /b 0
set /a failed+=1
>>"%results%" echo FAILED   unattended: TaskAsSystem.Removed -- the task "%task%" could not be deleted: remove it in Task Scheduler
echo FAILED   the task "%task%" could not be deleted: remove it in Task Scheduler
exit /b 0

:clean
if exist "%scratch%" rd /s /q "%scratch%"
if exist "%scratch%" (
    >>"%results%" echo NOTE     unattended: %scratch% could not be removed; a tlv_send.exe the task started may still run
)
exit /b 0

rem Run by the task, as SYSTEM: one case, everything in the scratch folder.
:as_task
cd /d "%~dp0unattended-scratch" || exit /b 1
>"%~2-started.txt" echo started
whoami /user /fo csv /nh >"%~2-user.txt" 2>&1
if "%~2"=="InvalidCommandWord" tlv_send.exe Plays >"%~2-stdout.txt" 2>"%~2-stderr.txt"
if "%~2"=="NoIndexFile" tlv_send.exe SETVOL 55 >"%~2-stdout.txt" 2>"%~2-stderr.txt"
>"%~2-status.txt" echo %errorlevel%
>"%~2-ended.txt" echo ended
exit /b 0

:not_admin
>>"%results%" echo SKIPPED  unattended: every case -- needs administrator rights to register a task that runs as SYSTEM
echo This check registers a task that runs as SYSTEM, which needs administrator
echo rights: open a command prompt with "Run as administrator" and start
echo unattended.bat there again.
popd
exit /b 2

:no_scratch
>>"%results%" echo SKIPPED  unattended: every case -- the folder %scratch% could not be made here, or tlv_send.exe not copied into it
echo The folder %scratch% could not be made beside unattended.bat.
popd
exit /b 2

:not_unpacked
echo unattended.bat needs the kit's tlv_send.exe beside it: unpack the whole zip.
popd
exit /b 2

:results_locked
echo %results% is open in another program; close it and start unattended.bat again.
popd
exit /b 2

:no_folder
echo The folder of unattended.bat cannot be entered.
exit /b 2
