# Runs PROBE with KIND and checks what LeakSanitizer made of it: for a leak, a failed run and a
# report of a direct leak whose allocation stack passes through the probe's function FUNCTION; for
# "none", a clean run without a report.
execute_process(COMMAND "${PROBE}" "${KIND}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(KIND STREQUAL "none")
  if(NOT result EQUAL 0 OR output MATCHES "LeakSanitizer")
    message(FATAL_ERROR "the probe leaked nothing, yet ended with ${result} or a leak report")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "the probe leaked through ${KIND} and still ended with 0")
endif()
if(NOT output MATCHES "ERROR: LeakSanitizer: detected memory leaks")
  message(FATAL_ERROR "the probe leaked through ${KIND} and ended with ${result}, without a leak report")
endif()
# One report block: the "Direct leak" line and its frames, up to the blank line after them.
if(NOT output MATCHES "Direct leak of [0-9]+ byte\\(s\\) in 1 object\\(s\\) allocated from:\n(    #[0-9]+ [^\n]*\n)*    #[0-9]+ [^\n]* in [^\n]*${FUNCTION}[^\n]*\n")
  message(FATAL_ERROR "no direct leak reported from ${FUNCTION}")
endif()
