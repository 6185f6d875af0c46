# Installation and package files: `find_package(QuelixMan)` gives the targets
# QuelixMan::quelixman (the library) and QuelixMan::quelixkit (the host kit);
# pkg-config finds `quelixman`.
include(CMakePackageConfigHelpers)

set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuelixMan)

install(TARGETS quelixman quelixkit EXPORT QuelixManTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/quelixman.h kit/include/quelix_raster_canvas.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(FILES kit/include/quelix_gdi_canvas.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # The DLL's debug sections, beside it where its debug link looks first.
  install(FILES $<TARGET_FILE:quelixman>.debug DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The unit for Delphi and Free Pascal hosts.
install(FILES bindings/pascal/QuelixMan.pas DESTINATION ${CMAKE_INSTALL_DATADIR}/quelixman/pascal)
install(EXPORT QuelixManTargets NAMESPACE QuelixMan:: DESTINATION ${QX_CMAKE_DIR})

configure_package_config_file(cmake/QuelixManConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfig.cmake INSTALL_DESTINATION ${QX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuelixManConfigVersion.cmake DESTINATION ${QX_CMAKE_DIR})

configure_file(cmake/quelixman.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quelixman.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quelixman.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
