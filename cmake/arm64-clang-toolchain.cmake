# The arm64 board with Clang in place of GCC: the same flags, sysroot and
# emulator as cmake/arm64-toolchain.cmake; Clang, given the target triple, finds
# Debian's aarch64-linux-gnu cross GCC for the C and C++ runtime and the linker.
include(${CMAKE_CURRENT_LIST_DIR}/arm64-toolchain.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
