# Checks the debugging files written beside the built QuelixMan.dll:
#   - QuelixMan.pdb is the PDB the DLL names in its debug directory (same
#     GUID and age, read with llvm-readobj and llvm-pdbutil), and its public
#     symbols name every export of the list as a function (_Name@N on
#     32-bit, where the symbols carry their stdcall bytes; Name on 64-bit);
#   - QuelixMan.map names every export too (Name@N, Name).
#
# cmake -DREADOBJ=<llvm-readobj> -DPDBUTIL=<llvm-pdbutil> -DDLL=<QuelixMan.dll>
#       -DEXPORTS=<src/exports.cmake> -DBITS=<32|64> -P check_dll_pdb.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

get_filename_component(dir ${DLL} DIRECTORY)
set(pdb ${dir}/QuelixMan.pdb)
set(map ${dir}/QuelixMan.map)
foreach(file ${pdb} ${map})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "no ${file} beside the DLL")
  endif()
endforeach()

set(problems "")
# The debug directory's CodeView record: the PDB's GUID as 16 bytes, its age
# and its file name.
run(directory ${READOBJ} --coff-debug-directory ${DLL})
if(NOT directory MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)[ \t\n]+PDBAge: ([0-9]+)[ \t\n]+PDBFileName: ([^\n]+)")
  message(FATAL_ERROR "${DLL}: no CodeView record in the debug directory")
endif()
string(REPLACE " " "" guid_bytes "${CMAKE_MATCH_1}")
set(dll_age ${CMAKE_MATCH_2})
string(STRIP "${CMAKE_MATCH_3}" named_pdb)
get_filename_component(named_pdb "${named_pdb}" NAME)
if(NOT named_pdb STREQUAL "QuelixMan.pdb")
  list(APPEND problems "the DLL names the PDB ${named_pdb}")
endif()
# The GUID's first three fields are stored little-endian, the last two as
# they are printed.
set(dll_guid "")
foreach(field "6;4;2;0" "10;8" "14;12" "16;18" "20;22;24;26;28;30")
  set(text "")
  foreach(at IN LISTS field)
    string(SUBSTRING "${guid_bytes}" ${at} 2 byte)
    string(APPEND text "${byte}")
  endforeach()
  list(APPEND dll_guid "${text}")
endforeach()
list(JOIN dll_guid "-" dll_guid)

run(summary ${PDBUTIL} dump -summary ${pdb})
if(NOT summary MATCHES "GUID: {([0-9A-F-]+)}" )
  message(FATAL_ERROR "${pdb}: no GUID in its summary")
endif()
set(pdb_guid ${CMAKE_MATCH_1})
string(REGEX MATCH "Age: ([0-9]+)" age "${summary}")
if(NOT pdb_guid STREQUAL dll_guid OR NOT CMAKE_MATCH_1 EQUAL dll_age)
  list(APPEND problems "the PDB is ${pdb_guid} age ${CMAKE_MATCH_1}, the DLL wants ${dll_guid} age ${dll_age}")
endif()

run(publics ${PDBUTIL} dump -publics ${pdb})
file(READ ${map} map_text)
include(${EXPORTS})
set(count 0)
while(QX_EXPORTS)
  list(POP_FRONT QX_EXPORTS ordinal name bytes)
  # ld's map prints the C name, without the leading underscore of x86.
  set(symbol ${name})
  if(BITS EQUAL 32)
    set(symbol ${name}@${bytes})
  endif()
  if(BITS EQUAL 32 AND NOT publics MATCHES "`_${symbol}`\n[ \t]+flags = function")
    list(APPEND problems "the PDB has no public function _${symbol}")
  elseif(BITS EQUAL 64 AND NOT publics MATCHES "`${symbol}`\n[ \t]+flags = function")
    list(APPEND problems "the PDB has no public function ${symbol}")
  endif()
  if(NOT map_text MATCHES "[ \t]${symbol}\n")
    list(APPEND problems "the map file does not name ${symbol}")
  endif()
  math(EXPR count "${count} + 1")
endwhile()

message(STATUS "QuelixMan.pdb {${pdb_guid}} age ${dll_age}: ${count} exports among its public functions and in QuelixMan.map")
if(problems)
  list(JOIN problems "\n  " problem_text)
  message(FATAL_ERROR "${DLL}:\n  ${problem_text}")
endif()
