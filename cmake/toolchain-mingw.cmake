# Cross build for Windows with Debian's mingw-w64, shared by the toolchain
# files of both architectures: they set CMAKE_SYSTEM_PROCESSOR and
# QX_MINGW_PREFIX (i686-w64-mingw32 or x86_64-w64-mingw32) and include this.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${QX_MINGW_PREFIX}-gcc-posix ${QX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QX_MINGW_PREFIX}-g++-posix ${QX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QX_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${QX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(CMAKE_DLLTOOL NAMES ${QX_MINGW_PREFIX}-dlltool REQUIRED)

# Windows has no rpath and a host should not have to ship mingw's runtime
# DLLs (libgcc_s_dw2-1 or libgcc_s_seh-1, libstdc++-6, libwinpthread-1):
# every program links the C and C++ runtimes statically, and so does
# QuelixMan.dll (src/CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
