# Installation and package files: `find_package(QuelixMan)` gives the targets
# QuelixMan::quelixman (the library) and QuelixMan::quelixkit (the host kit);
# pkg-config finds `quelixman`. On Windows the install tree is the SDK that
# `cmake --build --preset win32 --target package` zips with CPack
# (QuelixMan-<version>-win32.zip, -win64.zip):
#   bin/      QuelixMan.dll, QuelixMan.pdb, QuelixMan.map, QuelixMan.dll.debug
#   lib/      QuelixMan.lib (MSVC), libQuelixMan.dll.a (mingw), QuelixMan.def,
#             libquelixkit.a, the CMake package and quelixman.pc
#   include/  quelixman.h and the kit's headers
#   pascal/   QuelixMan.pas
#   kit/      the kit's sources, for hosts of any toolchain
#   examples/ lut_demo.c and the Win32 viewer with its sample
#   docs/     the Windows guide and the first image; LICENSE, CHANGELOG.md
include(CMakePackageConfigHelpers)

set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuelixMan)
if(WIN32)
  set(QX_PASCAL_DIR pascal)
  set(QX_KIT_DIR kit)
  set(QX_EXAMPLES_DIR examples)
  set(QX_DOCS_DIR docs)
  set(QX_PC_LIBRARY QuelixMan) # mingw's -l finds libQuelixMan.dll.a
else()
  set(QX_PASCAL_DIR ${CMAKE_INSTALL_DATADIR}/quelixman/pascal)
  set(QX_KIT_DIR ${CMAKE_INSTALL_DATADIR}/quelixman/kit)
  set(QX_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/quelixman/examples)
  set(QX_DOCS_DIR ${CMAKE_INSTALL_DOCDIR})
  set(QX_PC_LIBRARY quelixman)
endif()

# The library and the kit in export sets of their own: a Visual C++-style
# consumer of the Windows package takes the kit from its sources instead of
# the mingw archive (QuelixManConfig.cmake.in).
install(TARGETS quelixman EXPORT QuelixManTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quelixkit EXPORT QuelixManKitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/quelixman.h kit/include/quelix_raster_canvas.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES kit/font.h kit/font.cpp kit/raster_canvas.cpp kit/include/quelix_raster_canvas.h
  DESTINATION ${QX_KIT_DIR})
if(WIN32)
  install(FILES kit/include/quelix_gdi_canvas.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES kit/gdi_canvas.cpp kit/include/quelix_gdi_canvas.h DESTINATION ${QX_KIT_DIR})
  # The DLL's debugging files beside it, where debuggers look first: the
  # PDB, the map and the DWARF sections its debug link names.
  install(FILES $<TARGET_FILE:quelixman>.debug $<TARGET_FILE_DIR:quelixman>/QuelixMan.pdb
                $<TARGET_FILE_DIR:quelixman>/QuelixMan.map
          DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QX_GENERATED_DIR}/quelixman.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME QuelixMan.def)
  install(FILES examples/win32-viewer/README.md examples/win32-viewer/viewer.c
                examples/win32-viewer/image_file.c examples/win32-viewer/image_file.h
                examples/win32-viewer/CT_small.pgm
          DESTINATION ${QX_EXAMPLES_DIR}/win32-viewer)
  install(FILES docs/windows-hosts.md DESTINATION ${QX_DOCS_DIR})
  install(FILES LICENSE CHANGELOG.md DESTINATION .)
else()
  install(FILES LICENSE CHANGELOG.md DESTINATION ${QX_DOCS_DIR})
endif()
install(FILES examples/lut_demo.c DESTINATION ${QX_EXAMPLES_DIR})
install(FILES docs/first-image.md DESTINATION ${QX_DOCS_DIR})
# The unit for Delphi and Free Pascal hosts, with a Delphi package and form.
install(DIRECTORY bindings/pascal/ DESTINATION ${QX_PASCAL_DIR} PATTERN tests EXCLUDE)
install(EXPORT QuelixManTargets NAMESPACE QuelixMan:: DESTINATION ${QX_CMAKE_DIR})
install(EXPORT QuelixManKitTargets NAMESPACE QuelixMan:: DESTINATION ${QX_CMAKE_DIR})

configure_package_config_file(cmake/QuelixManConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfig.cmake INSTALL_DESTINATION ${QX_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR QX_KIT_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfigVersion.cmake DESTINATION ${QX_CMAKE_DIR})

# pkg-config: the prefix relative to the .pc file, so that the installed
# tree (or the unzipped package) may move.
set(QX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QX_PC_PREFIX /root/${QX_PC_DIR} /root)
string(REGEX REPLACE "/$" "" QX_PC_PREFIX "${QX_PC_PREFIX}")
configure_file(cmake/quelixman.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quelixman.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quelixman.pc DESTINATION ${QX_PC_DIR})

# The Windows SDK zips.
if(WIN32)
  math(EXPR qx_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME QuelixMan)
  set(CPACK_PACKAGE_VENDOR QuelixMan)
  set(CPACK_PACKAGE_FILE_NAME QuelixMan-${PROJECT_VERSION}-win${qx_bits})
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
  set(CPACK_STRIP_FILES OFF)
  include(CPack)
endif()
