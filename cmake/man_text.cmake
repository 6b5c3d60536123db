# A man page as plain text, for the Windows ZIP (which has no man):
#   cmake -DGROFF=... -DPAGE=man/NAME.1 -DTEXT=NAME.txt -P man_text.cmake
# groff's terminal output without bold, underline or overstrike, so that
# Notepad and `type` show it as it reads in man.
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou ${PAGE}
  OUTPUT_FILE ${TEXT} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  file(REMOVE ${TEXT})
  message(FATAL_ERROR "groff ${PAGE}: ${result} ${errors}")
endif()
