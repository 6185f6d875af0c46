# Files made at configure time from the lists kept once in the tree, written
# to ${QX_GENERATED_DIR} (rewritten only when their text changes):
#   quelixman.def       the DLL's module definition, from src/exports.cmake;
#   exports.inc         QX_EXPORT(ordinal, name, bytes) lines, same source;
#   quelixman_version.h the version of project() for the resources and the
#                       library's version text.
set(QX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

include(${PROJECT_SOURCE_DIR}/src/exports.cmake)

set(qx_def_lines "")
set(qx_inc_lines "")
set(qx_next_ordinal 1)
set(qx_exports_left ${QX_EXPORTS})
while(qx_exports_left)
  list(LENGTH qx_exports_left qx_left)
  if(qx_left LESS 3)
    message(FATAL_ERROR "src/exports.cmake: an entry without ordinal, name and bytes: ${qx_exports_left}")
  endif()
  list(POP_FRONT qx_exports_left qx_ordinal qx_name qx_bytes)
  if(NOT qx_ordinal EQUAL qx_next_ordinal)
    message(FATAL_ERROR "src/exports.cmake: ${qx_name} has ordinal ${qx_ordinal}, expected ${qx_next_ordinal}")
  endif()
  if(NOT qx_name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR NOT qx_bytes MATCHES "^[0-9]+$")
    message(FATAL_ERROR "src/exports.cmake: bad entry ${qx_ordinal} ${qx_name} ${qx_bytes}")
  endif()
  math(EXPR qx_remainder "${qx_bytes} % 4")
  if(NOT qx_remainder EQUAL 0)
    message(FATAL_ERROR "src/exports.cmake: ${qx_name} takes ${qx_bytes} bytes, not whole 4-byte slots")
  endif()
  # 32-bit stdcall symbols carry their argument bytes (_Name@N); 64-bit
  # Windows has one convention and plain symbol names.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(APPEND qx_def_lines "    ${qx_name} @${qx_ordinal}\n")
  else()
    string(APPEND qx_def_lines "    ${qx_name}@${qx_bytes} @${qx_ordinal}\n")
  endif()
  string(APPEND qx_inc_lines "QX_EXPORT(${qx_ordinal}, ${qx_name}, ${qx_bytes})\n")
  math(EXPR qx_next_ordinal "${qx_ordinal} + 1")
endwhile()

# Writes `text` to `path` unless the file holds it already, so that an
# unchanged list rebuilds nothing.
function(qx_write_generated path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

qx_write_generated(${QX_GENERATED_DIR}/quelixman.def
"; Export table of QuelixMan.dll, made from src/exports.cmake: undecorated
; names at fixed ordinals. Linked with --kill-at, so a 32-bit stdcall
; \"Name@N\" below is exported as plain \"Name\".
LIBRARY QuelixMan
EXPORTS
${qx_def_lines}")

qx_write_generated(${QX_GENERATED_DIR}/exports.inc
"/* The library's exports, made from src/exports.cmake: one line each,
 * QX_EXPORT(ordinal, name, bytes of stdcall arguments). */
${qx_inc_lines}")

# Four numbers for the resource's binary version: 1.3 counts as 1.3.0.0.
foreach(qx_part MAJOR MINOR PATCH TWEAK)
  set(QX_VERSION_${qx_part} ${PROJECT_VERSION_${qx_part}})
  if(QX_VERSION_${qx_part} STREQUAL "")
    set(QX_VERSION_${qx_part} 0)
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/resources/quelixman_version.h.in
  ${QX_GENERATED_DIR}/quelixman_version.h @ONLY)
