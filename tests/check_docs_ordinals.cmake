# Checks that the table of ordinals in a document names exactly the exports
# of the list, each at its ordinal: "| 1 | `Make8bitImage16` |" cells.
#
# cmake -DDOC=<docs/windows-hosts.md> -DEXPORTS=<src/exports.cmake>
#       -P check_docs_ordinals.cmake
cmake_minimum_required(VERSION 3.25)

include(${EXPORTS})
set(wanted "")
while(QX_EXPORTS)
  list(POP_FRONT QX_EXPORTS ordinal name bytes)
  list(APPEND wanted "${ordinal}:${name}")
endwhile()

file(READ ${DOC} text)
string(REGEX MATCHALL "\\| *[0-9]+ *\\| *`[A-Za-z0-9]+` *" cells "${text}")
set(found "")
foreach(cell IN LISTS cells)
  string(REGEX REPLACE "^\\| *([0-9]+) *\\| *`([A-Za-z0-9]+)`.*$" "\\1:\\2" entry "${cell}")
  list(APPEND found ${entry})
endforeach()

set(problems "")
foreach(entry IN LISTS wanted)
  if(NOT entry IN_LIST found)
    list(APPEND problems "missing ${entry}")
  endif()
endforeach()
foreach(entry IN LISTS found)
  if(NOT entry IN_LIST wanted)
    list(APPEND problems "not in ${EXPORTS}: ${entry}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n  " problem_text)
  message(FATAL_ERROR "${DOC}, ordinals against the export list:\n  ${problem_text}")
endif()
list(LENGTH found count)
message(STATUS "${DOC}: ${count} ordinals agree with the export list")
