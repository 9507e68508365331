# man-text.cmake: a manual page as plain UTF-8 text for the Windows zip,
# rendered by groff without escape sequences or overstrikes, its lines
# ended by CR LF (for Notepad).
#
# cmake -DGROFF=... -DPAGE=page.1 -DOUTPUT=page.txt -P man-text.cmake
execute_process(COMMAND ${GROFF} -mandoc -Tutf8 -P-cbou -rLL=78n -rLT=78n ${PAGE}
  OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (status ${status})")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
