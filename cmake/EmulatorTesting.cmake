# Running the cross-built Linux test programs (the aarch64 preset) under the
# toolchain's emulator (qemu-user, CMAKE_CROSSCOMPILING_EMULATOR) through
# CTest. Included by tests/CMakeLists.txt for a cross build that is not for
# Windows. GoogleTest is built from Debian's sources for the target. Without
# the emulator every test runs a stand-in that prints why, and CTest reports
# it as skipped.

include(${CMAKE_CURRENT_LIST_DIR}/CrossGoogleTest.cmake)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(QX_EMULATOR_MISSING_MESSAGE
      "SKIPPED: no emulator for ${CMAKE_SYSTEM_PROCESSOR} (package qemu-user); the test programs were built but not run")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E echo "${QX_EMULATOR_MISSING_MESSAGE}")
  message(WARNING "${QX_EMULATOR_MISSING_MESSAGE}")
endif()

# Every test of the directory is reported as skipped when it only printed
# the stand-in's reason. Deferred, so that tests added later are covered.
function(qx_skip_without_emulator)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES SKIP_REGULAR_EXPRESSION "^SKIPPED: ")
  endif()
endfunction()
cmake_language(DEFER CALL qx_skip_without_emulator)
