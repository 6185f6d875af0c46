# GoogleTest built from Debian's source package (googletest) for a cross
# build's target: the libgtest-dev libraries are the build machine's.
set(QX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${QX_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "Cross-built tests need the GoogleTest sources in ${QX_GTEST_SOURCE_DIR} "
                      "(Debian package googletest), or configure with -DQX_BUILD_TESTS=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
