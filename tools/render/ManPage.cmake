# Fills the renderer's man page with its version and its parameter and program lists, printed by
# the renderer itself from the plug-in's table and factory bank, so the page always matches the
# program.
#   cmake -DRENDER=<murmex-render> [-DEMULATOR=<runner>] -DTEMPLATE=<page.in> -DOUTPUT=<page> -P ManPage.cmake
foreach(list parameters programs)
  execute_process(COMMAND ${EMULATOR} ${RENDER} --list-${list} --format man
    OUTPUT_VARIABLE ${list} ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR "${${list}}" STREQUAL "")
    message(FATAL_ERROR "murmex-render --list-${list} --format man failed (${status}): ${error}")
  endif()
endforeach()
# The version the page names is the one the program itself reports.
execute_process(COMMAND ${EMULATOR} ${RENDER} --version OUTPUT_VARIABLE version_line RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version_line MATCHES "^murmex-render ([0-9.]+)\n$")
  message(FATAL_ERROR "murmex-render --version failed (${status}): ${version_line}")
endif()
set(version ${CMAKE_MATCH_1})
file(READ ${TEMPLATE} page)
foreach(marker PARAMETERS PROGRAMS)
  string(FIND "${page}" "@${marker}@\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEMPLATE} has no @${marker}@ line")
  endif()
endforeach()
string(REPLACE "@PARAMETERS@\n" "${parameters}" page "${page}")
string(REPLACE "@PROGRAMS@\n" "${programs}" page "${page}")
string(REPLACE "@VERSION@" "${version}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
