# Fails when an object of a kernel row defines a weak or a shared (COMDAT)
# symbol: an inline function or template instance with external linkage.
# The linker keeps one copy of such a symbol for the whole library, and
# could keep the one compiled for AVX-512 for a caller on any processor.
#
#   cmake -DNM=... -DOBJDUMP=... -DOBJECTS="a.o;b.o" -DROWS="convert_sse2.cpp;..."
#         [-DSTAMP=file] -P CheckRowSymbols.cmake
#
# OBJECTS may hold every object of the library: those whose file name starts
# with one of ROWS are checked (all of them when ROWS is empty). ELF objects
# are read with nm (types W, V, u), COFF ones with objdump -h (COMDAT
# sections).
set(found "")
foreach(object IN LISTS OBJECTS)
  if(object STREQUAL "")
    continue()
  endif()
  get_filename_component(name ${object} NAME)
  set(is_row FALSE)
  if(NOT ROWS)
    set(is_row TRUE)
  endif()
  foreach(row IN LISTS ROWS)
    string(FIND "${name}" "${row}" at)
    if(at EQUAL 0)
      set(is_row TRUE)
    endif()
  endforeach()
  if(NOT is_row)
    continue()
  endif()
  execute_process(COMMAND ${NM} ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REGEX MATCHALL "[ \t][WVu] [^\r\n]+" weak "${symbols}")
  # Data that is the same in every object: the exception personality's
  # pointer, the type descriptions of function types that UBSan's function
  # check emits, and the records of clang's coverage builds (no code).
  list(FILTER weak EXCLUDE REGEX
       "DW\\.ref\\.__gxx_personality_v0|[ \t]V _ZT[IS]|[ \t][WV] __(covrec|profc|profd|profn)_")
  if(OBJDUMP)
    execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
    if(NOT failed)
      string(REGEX MATCHALL "COMDAT [^ )]+" shared "${sections}")
      list(APPEND weak ${shared})
    endif()
  endif()
  if(weak)
    list(REMOVE_DUPLICATES weak)
    list(JOIN weak "\n    " listed)
    string(APPEND found "  ${name}:\n    ${listed}\n")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "kernel row objects define weak or shared symbols; give them internal "
                      "linkage (the anonymous namespace, see src/ramp_kernel.h):\n${found}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
