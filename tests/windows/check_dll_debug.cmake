# Checks that the built QuelixMan.dll ships without debug sections and that a
# crash address in it can still be symbolised:
#   - no .debug_* section in the DLL, and a .gnu_debuglink naming its
#     separate debug file;
#   - addr2line on the DLL (which follows the link) turns the address of every
#     export into a line of the library's sources.
#
# cmake -DOBJDUMP=<objdump> -DADDR2LINE=<addr2line> -DDLL=<QuelixMan.dll>
#       -DSOURCES=<src folder> -P check_dll_debug.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

set(problems "")
run(headers ${OBJDUMP} -h ${DLL})
if(headers MATCHES "[ \t](\\.debug_[a-z_]+)")
  list(APPEND problems "carries the debug section ${CMAKE_MATCH_1}")
endif()
if(NOT headers MATCHES "\\.gnu_debuglink")
  list(APPEND problems "has no .gnu_debuglink to its debug file")
endif()
if(NOT EXISTS ${DLL}.debug)
  list(APPEND problems "has no debug file ${DLL}.debug beside it")
endif()

# Exported addresses: the image base plus each slot's RVA.
run(dump ${OBJDUMP} -p ${DLL})
if(NOT dump MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "${DLL}: no image base in the optional header")
endif()
math(EXPR base "0x${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ Export RVA" slots "${dump}")
set(addresses "")
foreach(slot IN LISTS slots)
  string(REGEX REPLACE ".* ([0-9a-fA-F]+) Export RVA" "\\1" rva "${slot}")
  math(EXPR address "${base} + 0x${rva}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND addresses ${address})
endforeach()
list(REMOVE_DUPLICATES addresses)
if(NOT addresses)
  message(FATAL_ERROR "${DLL}: no exported addresses")
endif()

run(lines ${ADDR2LINE} -f -e ${DLL} ${addresses})
string(REPLACE "\n" ";" lines "${lines}")
list(FILTER lines EXCLUDE REGEX "^$")
foreach(address IN LISTS addresses)
  list(POP_FRONT lines function where)
  if(NOT where MATCHES "^${SOURCES}/[a-z_0-9]+\\.cpp:[0-9]+")
    list(APPEND problems "export at ${address} (${function}) resolves to '${where}', not a line of ${SOURCES}")
  endif()
endforeach()

list(LENGTH addresses count)
message(STATUS "${count} exported addresses symbolised through the debug link")
if(problems)
  list(JOIN problems "\n  " problem_text)
  message(FATAL_ERROR "${DLL}:\n  ${problem_text}")
endif()
