# Writes the layout that include/quelixman.h checks (every QX_CHECK_OFFSET
# and the record sizes, 32- and 64-bit) as a Pascal include file, so that
# the Pascal test compares its records with the numbers the C compilers
# enforce. Arguments: HEADER, OUTPUT.
file(READ ${HEADER} header)
string(REGEX MATCHALL "QX_CHECK_OFFSET\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+), ([0-9]+), ([0-9]+)\\)"
       checks "${header}")
# Each entry is a Pascal record constant; "@" stands for its ";" until the
# CMake list is joined.
set(entries "")
foreach(check IN LISTS checks)
  string(REGEX MATCH "QX_CHECK_OFFSET\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+), ([0-9]+), ([0-9]+)\\)"
         _ "${check}")
  list(APPEND entries "(Name: '${CMAKE_MATCH_1}.${CMAKE_MATCH_2}'@ Bits32: ${CMAKE_MATCH_3}@ Bits64: ${CMAKE_MATCH_4})")
endforeach()

# Sizes: "sizeof(T) == (sizeof(void *) == 4 ? A : B)" or "sizeof(T) == N".
string(REGEX MATCHALL "QX_STATIC_ASSERT\\(sizeof\\(([A-Za-z0-9_]+)\\) == [^,]+," sizes "${header}")
foreach(size IN LISTS sizes)
  string(REGEX MATCH "sizeof\\(([A-Za-z0-9_]+)\\) == (\\(sizeof\\(void \\*\\) == 4 \\? ([0-9]+) : ([0-9]+)\\)|([0-9]+))"
         _ "${size}")
  if(CMAKE_MATCH_5)
    set(CMAKE_MATCH_3 ${CMAKE_MATCH_5})
    set(CMAKE_MATCH_4 ${CMAKE_MATCH_5})
  endif()
  list(APPEND entries "(Name: 'sizeof(${CMAKE_MATCH_1})'@ Bits32: ${CMAKE_MATCH_3}@ Bits64: ${CMAKE_MATCH_4})")
endforeach()

list(LENGTH entries count)
if(count LESS 30)
  message(FATAL_ERROR "found only ${count} layout checks in ${HEADER}")
endif()
math(EXPR last "${count} - 1")
string(JOIN ",\n    " body ${entries})
string(REPLACE "@" ";" body "${body}")
file(WRITE ${OUTPUT}.tmp
  "{ Made from quelixman.h by expected_layout.cmake; do not edit. }\n"
  "const\n  ExpectedLayout: array[0..${last}] of TExpectedEntry = (\n    ${body});\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
