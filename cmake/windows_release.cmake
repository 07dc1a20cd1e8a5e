# Puts the Windows release folder together and zips it (run with cmake -P by
# the windows_zip target). Variables: SOURCE_DIR, BIN_DIR (the .exe files),
# STAGE (the folder to fill, named as the zip's top folder), ZIP, GROFF.
# The text files a Windows reader opens are UTF-8 with a byte-order mark
# (so that every version of Notepad takes them as UTF-8) and CR LF line ends.
cmake_minimum_required(VERSION 3.25)

function(write_windows_text path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 bom)
  file(WRITE "${path}" "${bom}${text}")
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/examples")
file(COPY "${BIN_DIR}/STRATAFIT.exe" "${BIN_DIR}/dcv.exe" DESTINATION "${STAGE}")

file(READ "${SOURCE_DIR}/README.md" readme)
write_windows_text("${STAGE}/README.md" "${readme}")
# The guide where the README's link finds it.
file(MAKE_DIRECTORY "${STAGE}/docs")
file(READ "${SOURCE_DIR}/docs/guide.md" guide)
write_windows_text("${STAGE}/docs/guide.md" "${guide}")

# The manual pages as plain text, 78 columns, without hyphenation and
# without the overstrikes a terminal pager would show as bold (UTF-8: the
# pages have a few symbols, such as the sum sign, beyond ASCII).
foreach(page STRATAFIT dcv)
  execute_process(
    COMMAND "${GROFF}" -man -Tutf8 -rHY=0 -P-c -P-b -P-u "${SOURCE_DIR}/docs/man/${page}.1"
    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff could not render ${page}.1: ${warnings}")
  endif()
  write_windows_text("${STAGE}/${page}.txt" "${text}")
endforeach()

# The example data and command files, with CR LF line ends throughout (the
# programs read LF and CR LF alike; Notepad shows both, older versions only
# CR LF) and no byte-order mark. With them, everything the README points
# to: the worked example as a batch file (run.cmd) and as the Linux script,
# the expected reports (written by the programs with CR LF, kept as they
# are), the results and forest plot ENDOMET4 saves, and the R script of
# the comparison.
function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${path}" "${text}")
endfunction()
file(GLOB examples "${SOURCE_DIR}/examples/*.DAT" "${SOURCE_DIR}/examples/*.CMD"
     "${SOURCE_DIR}/examples/*.R")
foreach(example ${examples})
  get_filename_component(name "${example}" NAME)
  file(READ "${example}" text)
  write_crlf("${STAGE}/examples/${name}" "${text}")
endforeach()
# The shell scripts keep LF, which bash needs.
file(GLOB scripts "${SOURCE_DIR}/examples/*.sh")
file(COPY "${SOURCE_DIR}/examples/run.cmd" ${scripts} DESTINATION "${STAGE}/examples")
file(GLOB expected "${SOURCE_DIR}/examples/expected/*.DAT" "${SOURCE_DIR}/examples/expected/*.csv"
     "${SOURCE_DIR}/examples/expected/*.svg")
file(COPY ${expected} DESTINATION "${STAGE}/examples/expected")

get_filename_component(parent "${STAGE}" DIRECTORY)
get_filename_component(top "${STAGE}" NAME)
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${top}"
                WORKING_DIRECTORY "${parent}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
