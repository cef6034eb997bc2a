@echo off
rem Night mode for a scheduler: quieter and slower, if the player runs at all.
rem Keep this file beside tlv_send.exe. The sender always ends with status 0,
rem so the presence of tlv.ind is how a script tells that the player runs.
if not exist "%~dp0tlv.ind" (
    echo No tlv.ind here: the player is not running.
    exit /b 1
)
"%~dp0tlv_send.exe" SETVOL 30
"%~dp0tlv_send.exe" SETSPEED 90
