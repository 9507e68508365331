@echo off
rem run-demo.cmd: runs gondamir on a scratch copy of the example board and
rem shows what the run left behind, as run-demo.sh does on Linux.
rem
rem Usage: example\run-demo.cmd [PROGRAM_FOLDER]   (default: the folder that
rem                                                holds this example folder)
rem
rem The programs come from PROGRAM_FOLDER (gondamir.exe, gondamir-users.exe,
rem and the gondamir-command.exe beside them that runs the erase). Nothing in
rem the example folder is changed: set GONDAMIR_DEMO_KEEP=1 to keep the
rem scratch copy for a look afterwards.
setlocal
if "%~1"=="/?" goto usage
if "%~1"=="-h" goto usage
if "%~1"=="--help" goto usage

set "example=%~dp0"
set "programs=%~1"
if "%programs%"=="" set "programs=%~dp0.."
for %%p in (gondamir.exe gondamir-users.exe gondamir-command.exe) do (
  if not exist "%programs%\%%p" (
    echo run-demo.cmd: no %programs%\%%p; unpack the whole zip, or name the folder of the programs 1>&2
    exit /b 1
  )
)

:name
set "scratch=%TEMP%\gondamir-demo-%RANDOM%%RANDOM%"
if exist "%scratch%" goto name
mkdir "%scratch%"
if not exist "%scratch%\" exit /b 1

rem The board as the run finds it: drive C: is the scratch folder, the
rem board's home directory is C:\BOARD and the run starts in C:\maint. The
rem zip brings the user file built; a copy of the sources builds it here.
xcopy /e /i /q "%example%board" "%scratch%\board" >nul
xcopy /e /i /q "%example%maint" "%scratch%\maint" >nul
if not exist "%scratch%\board\work\users.dat" (
  "%programs%\gondamir-users.exe" build "%scratch%\board\work\users.dat" "%scratch%\board\work\users.txt"
  if errorlevel 1 exit /b 1
)

set "GONDAMIR_DRIVE_C=%scratch%"
cd /d "%scratch%\maint"

echo ==^> gondamir C:\BOARD
echo (the run takes today's date: on another day than 1996-03-15 the subscription
echo  dates in subscrip.cfg fall elsewhere than README.md describes)
rem The erase of messages.bat goes to gondamir-command.exe, whose names go
rem through the same drive mapping as the run's (cmd.exe knows none).
set "savedComSpec=%ComSpec%"
set "ComSpec=%programs%\gondamir-command.exe"
"%programs%\gondamir.exe" C:\BOARD
set status=%ERRORLEVEL%
set "ComSpec=%savedComSpec%"
if not "%status%"=="0" echo ==^> gondamir ended with exit status %status%

echo.
echo ==^> messages.bat
if exist MESSAGES.BAT (type MESSAGES.BAT) else (echo ^(not written^))

echo.
echo ==^> the user file after the run
"%programs%\gondamir-users.exe" list "%scratch%\board\work\users.dat"

cd /d "%example%"
if "%GONDAMIR_DEMO_KEEP%"=="1" (
  echo.
  echo The scratch copy stays in %scratch%
) else (
  rmdir /s /q "%scratch%"
)
exit /b %status%

:usage
echo Usage: example\run-demo.cmd [PROGRAM_FOLDER]
echo Runs gondamir on a scratch copy of the example board, as on Linux
echo example/run-demo.sh, and shows the report, messages.bat and the user file
echo after the run. GONDAMIR_DEMO_KEEP=1 keeps the scratch copy.
exit /b 0
