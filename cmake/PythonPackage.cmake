# The Python package (bindings/python): built when QX_BUILD_PYTHON is on,
# for the build machine only and without sanitizers (the interpreter does not
# load sanitizer runtimes), when pybind11 and an interpreter with NumPy are
# there. Whatever leaves it out says so.
function(qx_python_package_skipped reason)
  message(STATUS "Python package: skipped - ${reason}")
endfunction()

if(NOT QX_BUILD_PYTHON)
  qx_python_package_skipped("QX_BUILD_PYTHON is OFF")
  return()
elseif(CMAKE_CROSSCOMPILING)
  qx_python_package_skipped("cross-compiling")
  return()
elseif(QX_SANITIZE)
  qx_python_package_skipped("sanitizer build (QX_SANITIZE=${QX_SANITIZE})")
  return()
elseif(NOT TARGET quelix_core)
  # render, info and render_files run the display core.
  qx_python_package_skipped("the display core is not built (QX_BUILD_TOOLS is OFF)")
  return()
endif()

# python3 on PATH may be another build without NumPy; Debian's is the one
# that has python3-numpy.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter of the Python package")
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
if(NOT Python3_FOUND)
  qx_python_package_skipped("no Python 3 interpreter with its headers (python3-dev)")
  return()
endif()
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy"
  RESULT_VARIABLE qx_numpy_missing OUTPUT_QUIET ERROR_QUIET)
if(qx_numpy_missing)
  qx_python_package_skipped("${Python3_EXECUTABLE} cannot import numpy (python3-numpy)")
  return()
endif()
find_package(pybind11 CONFIG QUIET)
if(NOT pybind11_FOUND)
  qx_python_package_skipped("pybind11 not found (pybind11-dev)")
  return()
endif()

message(STATUS "Python package: built for ${Python3_EXECUTABLE} (pybind11 ${pybind11_VERSION})")
add_subdirectory(bindings/python)
