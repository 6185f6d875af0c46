# Running the cross-built Windows test programs under Wine through CTest.
#
# Included by tests/CMakeLists.txt when cross compiling for Windows. Builds GoogleTest
# from Debian's source package (the libgtest-dev libraries are Linux ones),
# makes every test program start through Wine (CMAKE_CROSSCOMPILING_EMULATOR)
# with a Wine prefix inside the build tree, and creates that prefix once per
# CTest run in a setup fixture that every test of the directory requires.
# Without Wine the programs are still built, and CTest reports each test as
# skipped with the reason.

include(${CMAKE_CURRENT_LIST_DIR}/CrossGoogleTest.cmake)

# Test programs carry their C and C++ runtimes, so that Wine needs nothing but
# QuelixMan.dll. The toolchain file sets this for new build trees; repeated
# here for trees configured before it did.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-static>)

find_program(QX_WINE NAMES wine)
find_program(QX_WINEBOOT NAMES wineboot)
set(QX_WINE_PACKAGES "packages wine and wine32")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # 64-bit programs need Wine's 64-bit loader (Debian keeps it out of PATH);
  # `wine` then starts them, and wineboot makes a 64-bit prefix.
  find_program(QX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
  set(QX_WINE_PACKAGES "package wine64")
  if(NOT QX_WINE64)
    set(QX_WINE "")
  endif()
endif()
set(QX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)

# The DLL is found through Wine's PATH (WINEPATH); Z: is the Unix root.
set(QX_WINE_ENV WINEPREFIX=${QX_WINE_PREFIX} WINEDEBUG=-all
    "WINEPATH=Z:${CMAKE_BINARY_DIR}/src")
if(QX_WINE AND QX_WINEBOOT)
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${QX_WINE_ENV} ${QX_WINE})
  message(STATUS "Windows tests run under ${QX_WINE} (prefix ${QX_WINE_PREFIX})")
else()
  # Every test then runs this stand-in, which prints the reason; CTest
  # reports the test as skipped (SKIP_REGULAR_EXPRESSION below).
  set(QX_WINE_MISSING_MESSAGE
      "SKIPPED: Wine is not installed (${QX_WINE_PACKAGES}); the Windows test programs were built but not run")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E echo "${QX_WINE_MISSING_MESSAGE}")
  message(WARNING "${QX_WINE_MISSING_MESSAGE}")
endif()

# The prefix is created (or brought up to date) once, before any test runs.
# wineboot also starts the prefix's wineserver, which stays up while the tests
# keep it busy.
function(qx_add_wine_fixture)
  if(QX_WINE AND QX_WINEBOOT)
    add_test(NAME wine_prefix COMMAND env ${QX_WINE_ENV} ${QX_WINEBOOT} --init)
  else()
    add_test(NAME wine_prefix COMMAND ${CMAKE_COMMAND} -E echo "${QX_WINE_MISSING_MESSAGE}")
  endif()
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300
                       SKIP_REGULAR_EXPRESSION "^SKIPPED: ")
endfunction()

# Every test of the current directory needs the prefix, and without Wine is
# reported as skipped; tests labelled build_machine run natively and are left
# alone. Deferred to the end of the directory so that tests added after the
# call are covered too.
function(qx_require_wine_prefix)
  get_property(all_tests DIRECTORY PROPERTY TESTS)
  set(tests "")
  foreach(test IN LISTS all_tests)
    get_test_property(${test} LABELS labels)
    if(NOT test STREQUAL "wine_prefix" AND NOT "build_machine" IN_LIST labels)
      list(APPEND tests ${test})
    endif()
  endforeach()
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_prefix
                         SKIP_REGULAR_EXPRESSION "^SKIPPED: ")
  endif()
endfunction()

macro(qx_wine_tests_in_this_directory)
  cmake_language(DEFER CALL qx_require_wine_prefix)
endmacro()

qx_add_wine_fixture()
qx_wine_tests_in_this_directory()
