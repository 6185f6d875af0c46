# Checks the hardening flags of the built QuelixMan.dll, read from its
# optional header with the cross toolchain's objdump:
#   - DYNAMIC_BASE (relocatable, ASLR) and NX_COMPAT (DEP) on both DLLs;
#   - HIGH_ENTROPY_VA on the 64-bit DLL (ASLR over the 64-bit space);
#   - NO_SEH on the 32-bit DLL, which installs no SEH handlers: none of its
#     instructions writes the handler chain at fs:0, so a SafeSEH table
#     would be empty. A handler linked in later would make that check fail.
#   - no GUARD_CF: the mingw-w64 compilers emit no control-flow guard
#     tables, and the flag without them would promise what is not there.
#
# cmake -DOBJDUMP=<objdump> -DDLL=<QuelixMan.dll> -DBITS=<32|64> -P check_dll_pe_flags.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)
run(dump ${OBJDUMP} -p ${DLL})
# The flags are listed one per line under DllCharacteristics.
if(NOT dump MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)\n(([ \t]+[A-Z_]+\n)*)")
  message(FATAL_ERROR "${DLL}: no DllCharacteristics in the optional header")
endif()
set(value ${CMAKE_MATCH_1})
string(REGEX MATCHALL "[A-Z_]+" flags "${CMAKE_MATCH_2}")

set(wanted DYNAMIC_BASE NX_COMPAT)
set(unwanted GUARD_CF)
if(BITS EQUAL 64)
  list(APPEND wanted HIGH_ENTROPY_VA)
else()
  list(APPEND wanted NO_SEH)
endif()
set(problems "")
foreach(flag IN LISTS wanted)
  if(NOT flag IN_LIST flags)
    list(APPEND problems "lacks ${flag}")
  endif()
endforeach()
foreach(flag IN LISTS unwanted)
  if(flag IN_LIST flags)
    list(APPEND problems "claims ${flag}")
  endif()
endforeach()

if(NOT BITS EQUAL 64)
  run(code ${OBJDUMP} -d ${DLL})
  if(code MATCHES "[^\n]*,%fs:0x0\n")
    list(APPEND problems "is marked NO_SEH but installs an SEH handler: ${CMAKE_MATCH_0}")
  endif()
endif()

list(JOIN flags " " flag_text)
message(STATUS "DllCharacteristics ${value}: ${flag_text}")
if(problems)
  list(JOIN problems "\n  " problem_text)
  message(FATAL_ERROR "${DLL}:\n  ${problem_text}")
endif()
