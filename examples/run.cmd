@echo off
rem The worked example on Windows: dcv converts the three example data files
rem and STRATAFIT runs every example command file. Run it from a terminal
rem in the folder of the programs (examples\run.cmd). The reports are
rem left here, INFERT1.DAT to RARE1.DAT, and each is compared byte for byte
rem with the report of the same name in the expected folder.
setlocal
cd /d "%~dp0"

rem INFERT and RARE have no missing values: quick mode takes them as they are.
..\dcv INFERT >nul
..\dcv RARE >nul
rem ENDOMET marks its missing values with -9: the -9 after the name says so.
..\dcv ENDOMET -9 >nul

rem Each command file begins with OUTPUT, so its report goes to its .DAT file.
rem RARE1 begins with ERRORS CONTINUE: its ESTIMATE fails by design and EXACT
rem and FIRTH follow.
for %%c in (INFERT1 INFERT2 INFERT3 ENDOMET1 ENDOMET2 ENDOMET3 ENDOMET4 RARE1) do (
  ..\STRATAFIT %%c >nul
)

set differ=0
for %%c in (INFERT1 INFERT2 INFERT3 ENDOMET1 ENDOMET2 ENDOMET3 ENDOMET4 RARE1) do (
  fc /b %%c.DAT expected\%%c.DAT >nul 2>&1 && echo %%c.DAT is as expected || (echo %%c.DAT differs from expected\%%c.DAT & set differ=1)
)
rem ENDOMET4 also saves its results and draws its forest plot.
for %%f in (ENDOMET4.csv ENDOMET4_model.csv ENDOMET4.svg) do (
  fc /b %%f expected\%%f >nul 2>&1 && echo %%f is as expected || (echo %%f differs from expected\%%f & set differ=1)
)
if "%differ%"=="0" echo Every report is as expected.
