@echo off
rem nightly.cmd: one board's night, for Task Scheduler (gondamir-nightly.xml).
rem
rem Reads the board file of its own name beside it (nightly.conf for
rem nightly.cmd), changes to the board's run folder, runs the night with
rem gondamir.exe --backup --log, and delivers the notices with
rem gondamir-command.exe only after a normal end. A failed night goes into
rem the Application event log (eventcreate, source Gondamir), and the script
rem exits with the night's status, which Task Scheduler shows as the task's
rem last result: 0 after a normal night and its delivery; gondamir's status
rem after a stop; gondamir-command's after a failed delivery; 2 when the
rem board file cannot be used or the run folder cannot be entered.
rem
rem The programs are the ones beside this file. Each night's record is
rem appended to nightly.log beside it; what the programs print goes to
rem nightly.out (the last night's only). For a second board, copy this file
rem and its board file under another name (bbs2.cmd and bbs2.conf).
setlocal EnableExtensions DisableDelayedExpansion
rem The board file is read as UTF-8 (as Notepad saves it), whatever the
rem console's code page.
chcp 65001 >nul 2>&1
set "here=%~dp0"
set "conf=%~dpn0.conf"
set "log=%~dpn0.log"
set "out=%~dpn0.out"
set "night=%~n0"
set "why="
set status=2
type nul > "%out%"

rem Only the board file's settings count, not what the console had set.
set GONDAMIR_ >nul 2>&1
if not errorlevel 1 for /f "delims==" %%V in ('set GONDAMIR_') do set "%%V="
if not exist "%conf%" goto noboard
for /f "usebackq eol=# tokens=1,* delims==" %%A in ("%conf%") do set "%%A=%%B"
if not defined GONDAMIR_RUN_FOLDER goto norunfolder
if not defined GONDAMIR_HOMEDIR goto nohomedir
rem cd sets no status when it succeeds: the status is cleared first.
if not exist "%GONDAMIR_RUN_FOLDER%\*" goto badrunfolder
(call )
cd /d "%GONDAMIR_RUN_FOLDER%"
if errorlevel 1 goto badrunfolder

rem The run's own erase of the old messages.bat goes to gondamir-command
rem too, through the same drive variables.
set "ComSpec=%here%gondamir-command.exe"
"%here%gondamir.exe" --backup --log "%log%" "%GONDAMIR_HOMEDIR%" >> "%out%" 2>&1
set status=%errorlevel%
if not "%status%"=="0" goto stopped
rem A night that changed nobody leaves no messages.bat.
if not exist MESSAGES.BAT exit /b 0
"%here%gondamir-command.exe" messages.bat >> "%out%" 2>&1
set status=%errorlevel%
if not "%status%"=="0" goto undelivered
exit /b 0

:noboard
set "why=no board file %conf%"
goto failed
:norunfolder
set "why=%conf%: GONDAMIR_RUN_FOLDER (the folder the run starts in) is not set"
goto failed
:nohomedir
set "why=%conf%: GONDAMIR_HOMEDIR (the board's home directory as DOS names it) is not set"
goto failed
:badrunfolder
set "why=the run folder %GONDAMIR_RUN_FOLDER% cannot be entered"
goto failed
:stopped
set "why=the night stopped with status %status%; its record is in %log%, its lines in %out%"
goto failed
:undelivered
set "why=the night ended normally, but the delivery of messages.bat ended with status %status%; see %out%"
goto failed

rem The reason is shown with delayed expansion, so that no character of a
rem folder's name (& > ^ !) is taken as cmd's own.
:failed
setlocal EnableDelayedExpansion
echo !night!: !why!>> "!out!"
eventcreate /T ERROR /ID 1 /L APPLICATION /SO Gondamir /D "!night!: !why!" >> "!out!" 2>&1
set event=!errorlevel!
if not "!event!"=="0" echo !night!: eventcreate ended with status !event!: the failed night is not in the Application event log>> "!out!"
endlocal & exit /b %status%
