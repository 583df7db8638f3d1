# The armhf board with Clang in place of GCC: the same flags, sysroot and
# emulator as cmake/armhf-toolchain.cmake; Clang, given the target triple, finds
# Debian's arm-linux-gnueabihf cross GCC for the C and C++ runtime and the linker.
include(${CMAKE_CURRENT_LIST_DIR}/armhf-toolchain.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
