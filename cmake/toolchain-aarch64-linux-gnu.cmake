# Cross build for ARM64 Linux with Debian's g++-aarch64-linux-gnu; the
# programs run under qemu-user with the cross sysroot (libc6-dev-arm64-cross
# and the compiler's runtimes in /usr/aarch64-linux-gnu). Without qemu the
# programs are still built, and the tests report themselves skipped
# (cmake/EmulatorTesting.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QX_CROSS_TRIPLE aarch64-linux-gnu)
set(QX_CROSS_SYSROOT /usr/${QX_CROSS_TRIPLE})
find_program(CMAKE_C_COMPILER NAMES ${QX_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QX_CROSS_TRIPLE}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH ${QX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QX_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(QX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QX_QEMU} -L ${QX_CROSS_SYSROOT})
endif()
