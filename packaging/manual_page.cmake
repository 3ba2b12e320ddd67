# cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDE=... -DSOURCE=... -DDATE=... -DOUTPUT=...
#       -P manual_page.cmake
# Makes the manual page OUTPUT of PROGRAM from what the program itself prints
# for --help and --version, so that the page names every option the program
# has; help2man turns that text into the page. INCLUDE holds what --help does
# not: the program's one-line name, the longer description, files,
# environment, examples, see also. The "Exit status:" list of --help becomes
# the page's EXIT STATUS section; DATE (YYYY-MM-DD, the release's) stands in
# the page's title line, so that the same sources make the same page.
#
# The program is run without a display, as --help and --version must work.
foreach(variable HELP2MAN PROGRAM INCLUDE SOURCE DATE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "manual_page.cmake needs -D${variable}=...")
  endif()
endforeach()

set(ENV{LC_ALL} C.UTF-8)
set(ENV{SOURCE_DATE_EPOCH} 0)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
# help2man does not tell a program that fails from one that prints nothing.
foreach(option --help --version)
  execute_process(COMMAND ${PROGRAM} ${option} RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE errors TIMEOUT 30)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${option} ended with status ${status}: ${errors}")
  endif()
endforeach()

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --source=${SOURCE}
          --include=${INCLUDE} --output=${OUTPUT}.tmp ${PROGRAM}
  RESULT_VARIABLE status ERROR_VARIABLE errors TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${status}): ${errors}")
endif()
file(READ ${OUTPUT}.tmp page)
file(REMOVE ${OUTPUT}.tmp)

string(REGEX REPLACE "\n\\.SS \"Exit status:\"\n" "\n.SH \"EXIT STATUS\"\n" page "${page}")
if(NOT page MATCHES "\n\\.SH \"EXIT STATUS\"\n")
  message(FATAL_ERROR "${PROGRAM} --help has no \"Exit status:\" list")
endif()
string(REGEX REPLACE "(\n\\.TH [^ ]+ \"1\" )\"[^\"]*\"" "\\1\"${DATE}\"" page "${page}")
file(WRITE ${OUTPUT} "${page}")
