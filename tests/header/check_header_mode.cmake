# Compiles header_modes.c with one compiler and one set of flags, twice:
# as it is, which must succeed without printing anything (no warning), and
# with QX_BREAK_LAYOUT, which must fail (the layout checks stop the build).
# Arguments: COMPILER, FLAGS (separated by |), DEFINE_FLAG (-D or /D), SOURCE,
# INCLUDE.
if(NOT COMPILER)
  message("SKIPPED: ${MISSING} is not installed; this language mode was not compiled")
  return()
endif()
string(REPLACE "|" ";" FLAGS "${FLAGS}")
set(input ${SOURCE})
if(DEFINE_FLAG STREQUAL "/D")
  set(input -- ${SOURCE})  # clang-cl would read /work/... as its option /w
endif()

execute_process(COMMAND ${COMPILER} ${FLAGS} -I${INCLUDE} ${input}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "the header does not compile cleanly (exit ${result}):\n${out}")
endif()

execute_process(COMMAND ${COMPILER} ${FLAGS} ${DEFINE_FLAG}QX_BREAK_LAYOUT -I${INCLUDE} ${input}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "a layout check that does not hold did not stop the compilation")
endif()
string(REGEX MATCHALL "QxLayoutCheck_|static_assert|static assertion|_Static_assert" hits "${out}")
list(LENGTH hits hit_count)
if(hit_count EQUAL 0)
  message(FATAL_ERROR "the compilation failed, but not on a layout check:\n${out}")
endif()
message(STATUS "compiles cleanly; broken layout checks stop the build")
