# Makes the SDK zip with CPack, unpacks it into WORK_DIR and uses it as a
# host developer would, from its own files only:
#   - every file the guide promises is there, and quelixman.pc is relocatable
#     and names the mingw import library;
#   - HOST (tests/windows/msvc/msvc_host.c) compiled by clang for the
#     *-windows-msvc target against the zip's include/, linked by lld-link
#     against the zip's lib/QuelixMan.lib (with /safeseh on x86);
#   - the zip's examples/lut_demo.c and kit sources built by mingw-w64
#     against lib/libQuelixMan.dll.a;
#   - both programs run under Wine with the zip's DLL beside them (no other
#     QuelixMan.dll on Wine's path).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../run_command.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(REMOVE ${ZIP})
run(run_output ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${BUILD_DIR}/package)
if(NOT EXISTS ${ZIP})
  message(FATAL_ERROR "CPack wrote no ${ZIP}")
endif()
run(run_output ${CMAKE_COMMAND} -E chdir ${WORK_DIR} ${CMAKE_COMMAND} -E tar xf ${ZIP})
get_filename_component(name ${ZIP} NAME)
string(REGEX REPLACE "\\.zip$" "" top "${name}")
set(sdk ${WORK_DIR}/${top})

set(missing "")
foreach(file
    bin/QuelixMan.dll bin/QuelixMan.pdb bin/QuelixMan.map
    lib/QuelixMan.lib lib/libQuelixMan.dll.a lib/QuelixMan.def lib/pkgconfig/quelixman.pc
    lib/cmake/QuelixMan/QuelixManConfig.cmake
    include/quelixman.h include/quelix_raster_canvas.h include/quelix_gdi_canvas.h
    pascal/QuelixMan.pas pascal/delphi/QuelixManRuntime.dpk pascal/delphi/QuelixManViewer.dpr
    kit/font.cpp kit/font.h kit/raster_canvas.cpp kit/gdi_canvas.cpp
    kit/quelix_raster_canvas.h kit/quelix_gdi_canvas.h
    examples/lut_demo.c examples/win32-viewer/viewer.c examples/win32-viewer/README.md
    examples/win32-viewer/CT_small.pgm
    docs/windows-hosts.md docs/first-image.md LICENSE CHANGELOG.md)
  if(NOT EXISTS ${sdk}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${name} lacks ${missing}")
endif()
file(GLOB_RECURSE tests_shipped RELATIVE ${sdk} ${sdk}/*test*)
if(tests_shipped)
  message(FATAL_ERROR "${name} ships test files: ${tests_shipped}")
endif()

file(READ ${sdk}/lib/pkgconfig/quelixman.pc pc)
if(NOT pc MATCHES "prefix=\\\${pcfiledir}/\\.\\./\\.\\.\n" OR NOT pc MATCHES "-lQuelixMan\n")
  message(FATAL_ERROR "quelixman.pc is not relocatable or names another library:\n${pc}")
endif()

# The MSVC-style host against lib/QuelixMan.lib.
set(out ${WORK_DIR}/msvc)
file(MAKE_DIRECTORY ${out})
file(READ ${KERNEL32_DEF} def)
if(BITS EQUAL 64)
  set(target x86_64-pc-windows-msvc)
  set(machine i386:x86-64)
  set(safeseh "")
  string(REGEX REPLACE "@[0-9]+" "" def "${def}")
else()
  set(target i686-pc-windows-msvc)
  set(machine i386)
  set(safeseh /safeseh)
endif()
file(WRITE ${out}/kernel32.def "${def}")
run(run_output ${DLLTOOL} -m ${machine} -d ${out}/kernel32.def -k -l ${out}/kernel32.lib)
run(run_output ${CLANG} --target=${target} -x c -std=c99 -O1 -Wall -Wextra -pedantic -Werror -I${sdk}/include
    -c ${HOST} -o ${out}/host.obj)
run(run_output ${LLD_LINK} /nologo /nodefaultlib /entry:HostMain /subsystem:console ${safeseh}
    /out:${out}/host.exe ${out}/host.obj ${sdk}/lib/QuelixMan.lib ${out}/kernel32.lib)
file(COPY ${sdk}/bin/QuelixMan.dll DESTINATION ${out})

# A mingw host: the example and the kit's sources, compiled from the zip.
set(gnu ${WORK_DIR}/mingw)
file(MAKE_DIRECTORY ${gnu})
foreach(source font raster_canvas gdi_canvas)
  run(run_output ${MINGW_CXX} -std=c++17 -O2 -Wall -Wextra -Werror -I${sdk}/include -I${sdk}/kit
      -c ${sdk}/kit/${source}.cpp -o ${gnu}/${source}.o)
endforeach()
run(run_output ${MINGW_CC} -std=c99 -O2 -Wall -Wextra -Werror -I${sdk}/include ${sdk}/examples/lut_demo.c
    -o ${gnu}/lut_demo.exe -L${sdk}/lib -lQuelixMan -static)
file(COPY ${sdk}/bin/QuelixMan.dll DESTINATION ${gnu})

if(NOT WINE)
  message(STATUS "SKIPPED: Wine is not installed; the zip's hosts were built but not run")
  return()
endif()
# The DLL beside each program is the only one Wine can find.
set(ENV{WINEPREFIX} ${WINE_PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEPATH} "")
run(run_output ${WINE} ${out}/host.exe)
if(NOT run_output MATCHES " 0 failed")
  message(FATAL_ERROR "the MSVC-style host against the zip:\n${run_output}")
endif()
message(STATUS "MSVC-style host: ${run_output}")
run(run_output ${CMAKE_COMMAND} -E chdir ${gnu} ${WINE} ${gnu}/lut_demo.exe)
if(NOT run_output MATCHES "QuelixMan 1\\.3\\.1\\.0" OR NOT run_output MATCHES " 40 HU -> 128")
  message(FATAL_ERROR "lut_demo against the zip:\n${run_output}")
endif()
message(STATUS "mingw lut_demo: ${run_output}")
