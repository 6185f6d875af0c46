# Installs the build tree into a fresh prefix, then configures, builds and
# runs the consumer project against it. Called with BUILD_DIR, SOURCE_DIR,
# WORK_DIR and GENERATOR.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
foreach(step
    "${CMAKE_COMMAND};--install;${BUILD_DIR};--prefix;${prefix}"
    "${CMAKE_COMMAND};-S;${SOURCE_DIR};-B;${WORK_DIR}/build;-G;${GENERATOR};-DCMAKE_PREFIX_PATH=${prefix}"
    "${CMAKE_COMMAND};--build;${WORK_DIR}/build"
    "${WORK_DIR}/build/consumer")
  execute_process(COMMAND ${step} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "step failed: ${step}\n${out}\n${err}")
  endif()
endforeach()
message(STATUS "${out}")

# quelixman.pc finds the library where the tree was installed, not where it
# was configured for: its prefix is relative to the file.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  file(GLOB pc_file ${prefix}/lib*/pkgconfig/quelixman.pc ${prefix}/lib/*/pkgconfig/quelixman.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs quelixman OUTPUT_VARIABLE flags
                  RESULT_VARIABLE status)
  string(STRIP "${flags}" flags)
  string(REGEX MATCH "-I([^ ]+)" include "${flags}")
  get_filename_component(include "${CMAKE_MATCH_1}" REALPATH)
  get_filename_component(wanted "${prefix}/include" REALPATH)
  if(NOT status EQUAL 0 OR NOT include STREQUAL wanted OR NOT flags MATCHES "-lquelixman$")
    message(FATAL_ERROR "pkg-config quelixman in ${pc_dir} gives '${flags}'")
  endif()
  message(STATUS "pkg-config: ${flags}")
endif()
