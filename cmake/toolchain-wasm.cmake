# WebAssembly with Debian's emscripten (em++ 3.1.6, clang 14): the library,
# the display core and the browser package's module; the library's test
# programs run under node through CTest (CMAKE_CROSSCOMPILING_EMULATOR).
# QX_WASM_SIMD builds everything with -msimd128 and the simd128 kernel row;
# the web package ships both builds and loads the SIMD one where the engine
# validates it.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(QX_WASM_SIMD ON CACHE BOOL "Build with WebAssembly SIMD128 (-msimd128) and its kernel row")
# C++ exceptions (emscripten's JavaScript-based ones, which every engine
# runs): the display core reports refused files with them, and a host's
# canvas may throw through the library's overlay.
set(CMAKE_C_FLAGS_INIT "")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
if(QX_WASM_SIMD)
  string(APPEND CMAKE_C_FLAGS_INIT " -msimd128")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msimd128")
endif()

# Programs run under node: exit with main's status (GoogleTest's verdict),
# grow the heap as the tests allocate, and see node's environment
# (QUELIXMAN_ROW) through getenv.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fexceptions -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 --pre-js ${CMAKE_CURRENT_LIST_DIR}/wasm_node_env.js")

# em++ links with node scripts that need Debian's acorn.
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# The generated loader would fetch its .wasm by URL under node 20.
find_program(QX_NODE NAMES node nodejs)
if(QX_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QX_NODE} --no-experimental-fetch)
endif()
