# Checks the export and import tables of the built QuelixMan.dll, read from
# the file with the cross toolchain's objdump:
#   - exactly the undecorated names of the export list at their ordinals,
#     nothing else (no decorated _Name@N, no extra symbols, no exports by
#     ordinal only);
#   - imports from Windows system DLLs only, so that a host can drop the DLL
#     next to its program without shipping any runtime DLL.
#
# cmake -DOBJDUMP=<objdump> -DDLL=<QuelixMan.dll> -DEXPORTS=<src/exports.cmake>
#       -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)

# Ordinal and name of each entry of the list (ordinal, name, argument bytes).
include(${EXPORTS})
set(expected_exports "")
while(QX_EXPORTS)
  list(POP_FRONT QX_EXPORTS ordinal name bytes)
  list(APPEND expected_exports ${ordinal} ${name})
endwhile()
if(NOT expected_exports)
  message(FATAL_ERROR "${EXPORTS} lists no exports")
endif()

# KERNEL32 and USER32 (LoadString) are the Win32 API itself. msvcrt.dll is the
# C runtime that mingw-w64 builds on; Windows itself carries it in System32
# and applications never ship it, unlike the Visual C++ redistributables or
# mingw's own libgcc_s_dw2-1.dll, libstdc++-6.dll and libwinpthread-1.dll.
set(allowed_imports KERNEL32.DLL USER32.DLL MSVCRT.DLL)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(problems "")
set(section "")
set(base "")
set(addressed "")
set(names "")
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
    set(base ${CMAKE_MATCH_1})
  elseif(line MATCHES "^Export Address Table")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[^ \t]")
    set(section "")
  elseif(section STREQUAL "addresses" AND line MATCHES "\\+base\\[ *([0-9]+)\\] +([0-9a-fA-F]+) ")
    # One line per slot of the address table (unused slots have address 0);
    # some objdump builds print every line twice, so slots count by ordinal.
    set(slot_ordinal ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_2 MATCHES "^0+$")
      list(APPEND addressed ${slot_ordinal})
    endif()
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] (.+)$")
    # The index is relative to the ordinal base.
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND names "${ordinal}:${CMAKE_MATCH_2}")
  endif()
  if(line MATCHES "^[ \t]+DLL Name: (.+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" dll_name)
    list(APPEND imports ${dll_name})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(REMOVE_DUPLICATES imports)
list(REMOVE_DUPLICATES addressed)

if(base STREQUAL "")
  message(FATAL_ERROR "${DLL} has no export table")
endif()

set(wanted "")
while(expected_exports)
  list(POP_FRONT expected_exports ordinal name)
  list(APPEND wanted "${ordinal}:${name}")
  if(NOT "${ordinal}:${name}" IN_LIST names)
    list(APPEND problems "missing export ${name} at ordinal ${ordinal}")
  endif()
endwhile()
foreach(entry IN LISTS names)
  if(NOT entry IN_LIST wanted)
    string(REGEX REPLACE "^([0-9]+):(.*)$" "\\2 at ordinal \\1" entry "${entry}")
    list(APPEND problems "unexpected export ${entry}")
  endif()
endforeach()
list(LENGTH addressed slots)
list(LENGTH names named)
if(NOT slots EQUAL named)
  list(APPEND problems "${slots} exported addresses but ${named} names: exports by ordinal only")
endif()

foreach(dll_name IN LISTS imports)
  if(NOT dll_name IN_LIST allowed_imports)
    list(APPEND problems "imports ${dll_name}, which is not a Windows system DLL")
  endif()
endforeach()

list(JOIN names ", " name_text)
list(JOIN imports ", " import_text)
message(STATUS "exports: ${name_text}")
message(STATUS "imports: ${import_text}")
if(problems)
  list(JOIN problems "\n  " problem_text)
  message(FATAL_ERROR "${DLL}:\n  ${problem_text}")
endif()
